"""Writes docs/benchmarks.md from the JSON output of quorvel_bench runs.

    write_report.py OUTPUT.md RUN.json [RUN.json ...]

One section per model set (runs on the same set are merged, a later run's figure replacing an
earlier one), one table per figure. Every figure shows our figure, the
floor (the same models straight through the runtime, measured in the same run) and their
ratio; rows whose benchmark did not run are left out, and a failed benchmark shows its error.
"""
import json
import sys

# Figure title, benchmark name prefix, row label (from the name's last part), and columns:
# (header, counter, decimals). "time" is the benchmark's own time in its unit.
FIGURES = [
    ("1. Floor: features + encoder per window", "floor/features_encoder/",
     [("features ms", "features_ms", 2), ("encoder ms", "encoder_ms", 2), ("RTF", "rtf", 4)]),
    ("1. Floor: decoder/joint step loop per window", "floor/decode_loop/",
     [("decode ms", "decode_ms", 2), ("frames", "frames", 0), ("joint runs", "joint_runs", 0),
      ("tokens", "tokens", 0), ("µs per run", "us_per_run", 1)]),
    ("1. Floor: voice activity", "floor/vad/",
     [("µs per window", "us_per_window", 1), ("ms per audio s", "ms_per_audio_s", 2)]),
    ("Per window: our decoding against the floor", "window/",
     [("ours ms", "ours_ms", 2), ("floor ms", "floor_ms", 2), ("ratio", "ratio", 3),
      ("ours features/encoder/decode ms", ("features_ms", "encoder_ms", "decode_ms"), 2),
      ("floor features/encoder/decode ms", ("floor_features_ms", "floor_encoder_ms", "floor_decode_ms"), 2)]),
    ("2. One-shot recognition", "one_shot/",
     [("chunks", "chunks", 0), ("ours ms", "ours_ms", 1), ("floor ms", "floor_ms", 1), ("ratio", "ratio", 3),
      ("RTF", "rtf", 4), ("floor RTF", "floor_rtf", 4), ("overhead % of stage times", "overhead_pct", 1),
      ("vad/features/encoder/decode ms", ("vad_ms", "features_ms", "encoder_ms", "decode_ms"), 1)]),
    ("3. Latency from finish to text (stream fed at full speed; \"drained\": the finish waits until the "
     "early decodes are done, as after a recording arriving in real time)", "finish_latency/",
     [("chunks", "chunks", 0), ("early", "early", 0), ("decoded at finish", "decoded_at_finish", 0),
      ("early still running", "backlog", 0), ("ours ms", "ours_ms", 1), ("floor ms", "floor_ms", 1),
      ("ratio", "ratio", 3), ("feeding ms", "feed_ms", 0)]),
    ("4. Per-append cost late in a 30-minute stream (0.5 s blocks)", "append_late/",
     [("ours ms", "ours_ms", 2), ("floor ms (VAD of the block)", "floor_ms", 3), ("ratio", "ratio", 1),
      ("% of the 0.5 s interval", "interval_pct", 2)]),
    ("5. Through the engine process", "engine/",
     [("ours ms", "ours_ms", 3), ("floor ms (in this process)", "floor_ms", 3), ("ratio", "ratio", 3)]),
    ("6. Memory (MiB)", "memory/",
     [("ours", "ours_mib", 1), ("floor", "floor_mib", 1), ("ratio", "ratio", 2), ("VmHWM", "hwm_mib", 1)]),
    ("7. Model load and verification", "load/",
     [("ours ms", "ours_ms", 1), ("floor ms", "floor_ms", 1), ("ratio", "ratio", 3), ("MiB", "mib", 0)]),
]


def cell(run, counter, decimals):
    if counter == "ratio":
        # From the two figures shown, so that it matches them also for medians.
        for ours, floor in (("ours_ms", "floor_ms"), ("ours_mib", "floor_mib")):
            if run.get(ours) is not None and run.get(floor):
                return f"{run[ours] / run[floor]:.{decimals}f}"
        return "–"
    if isinstance(counter, tuple):
        return " / ".join(cell(run, c, decimals) for c in counter)
    value = run.get(counter)
    if value is None:
        return "–"
    return f"{value:.{decimals}f}"


def context_line(context):
    return (f"Run on {context.get('date', '?')}: {context.get('nproc', '?')} cores (nproc), "
            f"encoder intra-op threads {context.get('encoder_threads', '?')}, "
            f"other models {context.get('small_model_threads', '?')} thread; "
            f"ONNX Runtime {context.get('onnxruntime', '?')}; {context.get('build', '?')} build; "
            f"load average at the start {context.get('load_average', '?')} (1, 5, 15 min).")


def section(set_name, runs_of_set):
    """runs_of_set: the JSON of every run on one model set; a later run's figure replaces an
    earlier one of the same name."""
    lines = [f"## Model set `{set_name}`", ""]
    for data in runs_of_set:
        lines.append(context_line(data["context"]))
        lines.append("")
    benchmarks = {}
    for data in runs_of_set:
        names = {r.get("run_name", r["name"]) for r in data["benchmarks"]}
        benchmarks = {k: v for k, v in benchmarks.items() if k not in names}
        for r in data["benchmarks"]:
            benchmarks.setdefault(r.get("run_name", r["name"]), []).append(r)
    data = {"benchmarks": [r for rs in benchmarks.values() for r in rs]}
    # With repetitions, the median of each benchmark; otherwise its one run.
    medians = {r["run_name"]: r for r in data["benchmarks"]
               if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"}
    runs, seen = [], set()
    for r in data["benchmarks"]:
        name = r.get("run_name", r["name"])
        if name in seen or r.get("run_type") == "aggregate":
            continue
        seen.add(name)
        runs.append(dict(medians.get(name, r), name=name))
    for title, prefix, columns in FIGURES:
        rows = [r for r in runs if r["name"].startswith(prefix)]
        if not rows:
            continue
        lines += [f"### {title}", ""]
        header = ["case"] + [c[0] for c in columns]
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|" + "---|" * len(header))
        for run in rows:
            label = run["name"][len(prefix):].split("/")[0]
            if run.get("error_occurred"):
                lines.append(f"| {label} | failed: {run.get('error_message', '')} |" + " |" * (len(columns) - 1))
                continue
            lines.append("| " + " | ".join([label] + [cell(run, c[1], c[2]) for c in columns]) + " |")
        lines.append("")
    return lines


def main():
    output, inputs = sys.argv[1], sys.argv[2:]
    lines = ["# Benchmarks", "",
             "Written by `bench/run.sh`; do not edit by hand. Times are means per iteration (the median "
             "of the repetitions when there were several).", "",
             "- \"Floor\" is the same models run straight through ONNX Runtime with the same session "
             "options and nothing of ours around them, measured in the same run on the same audio; the "
             "ratio is ours ÷ floor. On a busy machine single figures scatter by tens of percent (see the "
             "load average of each run).",
             "- The bulk set has real dimensions and random weights, and its audio is synthetic speech "
             "repeated to length: its text means nothing, and its joint network emits a token on most "
             "frames, so its decoder loop runs far more often than on real speech.",
             "- One-shot overhead is the wall time beyond the stage times the core measures around its "
             "model runs in the same iterations.",
             "- Finish latency: the floor is the decoding still to do when the finish begins: the chunks the "
             "finish decoded itself, the early decodes not yet ended (fed at full speed, the finish waits for "
             "them; counted whole, though one had begun) and the voice activity of the last partial window. "
             "\"Drained\" rows start the finish after the early decodes, as after a recording arriving in "
             "real time.",
             "- Per-append cost: early chunks are planned and scheduled but not decoded, so decoding does not "
             "compete with what is measured; the floor is the voice activity of the block.",
             "- Through the engine process: the app's client over the socket to the engine program (started "
             "from a signed test host bundle, warmed up), each call awaited on the benchmark's own thread as the "
             "app's caller awaits on its own; the floor is the same work in the benchmark's own "
             "process. The round trip is the progress of a stream the engine does not know, against that call "
             "on an in-process EngineService; an append is fenced by that call (appends are one-way; the engine's "
             "serial work queue answers it after the append), against the same append on an in-process "
             "streaming session. Both streams "
             "get the same speech up to the offset and wait for its early decodes first.",
             "- Memory is the engine's footprint (RssAnon + VmSwap); the floor is the model files' bytes "
             "(the weights, held once), plus the samples while a stream holds them. The engine flood is one "
             "client sending four one-shots at the audio cap at once (115 MB each) to the engine program: "
             "ours is the engine's peak resident size while they are read and transcribed, the floor its "
             "footprint after warm-up; the engine holds at most twice its largest frame of received calls.", ""]
    by_set = {}
    for path in inputs:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        by_set.setdefault(data["context"].get("model_set", "?"), []).append(data)
    for set_name, runs_of_set in by_set.items():
        lines += section(set_name, runs_of_set)
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines).rstrip() + "\n")


if __name__ == "__main__":
    main()
