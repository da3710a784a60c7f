"""Writes the microphone sections of docs/benchmarks.md from a quorvel_audio_bench run and,
when given, a quorvel_capture_start_bench run.

    write_section.py BENCHMARKS.md RUN.json [START_RUN.json]

Replaces each section from its heading to the next "## " heading (or the end), or appends it.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from report_section import replace_section  # noqa: E402

HEADING = "## Microphone path (16 kHz capture)"
START_HEADING = "## Press to first sample"


def medians(run):
    rows = {}
    for b in run["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") != "aggregate" and name in rows:
            continue
        rows[name] = b
    return rows


def run_line(context):
    return (f"Run on {context['date']}: {context['num_cpus']} cores, load average at the start "
            f"{' '.join(f'{x:.2f}' for x in context.get('load_avg', []))} (1, 5, 15 min); written by "
            "`bench/audio/run.sh`")


def section(run):
    context = run["context"]
    rows = medians(run)
    lines = [HEADING, "",
             run_line(context) + " (`bench/run.sh` calls it). 48 kHz mono in 20 ms blocks, as the sound "
             "server hands them over, to 16 kHz.", "",
             "- Resamplers: cost per second of audio, and quality: sine to noise and distortion of a 1 kHz "
             "tone, level kept at 7 kHz (speech's upper band), and what is left of a 12 kHz tone that must "
             "not fold back below 8 kHz. The capture uses soxr HQ: no dearer than MQ here, flat to 7 kHz, "
             "images about 100 dB lower, and cheaper than every speex quality that keeps 7 kHz.",
             "- Capture path: the audio thread's whole work per block (gate, resampling in pieces, append "
             "with the level meter, wiping the scratch) against soxr HQ alone on the same blocks.", "",
             "| resampler | ms per audio s | 1 kHz SNR dB | 7 kHz level dB | 12 kHz left dB |",
             "|---|---|---|---|---|"]
    for name, b in rows.items():
        if not name.startswith("resampler/"):
            continue
        lines.append(f"| {name.split('/', 1)[1]} | {b['ms_per_audio_s']:.3f} | {b['snr_1k_db']:.0f} | "
                     f"{b['level_7k_db']:.2f} | {b['alias_12k_db']:.0f} |")
    lines += ["", "| capture path | ours ms per audio s | floor ms per audio s (soxr HQ alone) | ratio |",
              "|---|---|---|---|"]
    for name, b in rows.items():
        if name.startswith("capture_path/"):
            ours, floor = b["ours_ms_per_audio_s"], b["floor_ms_per_audio_s"]
            lines.append(f"| {name.split('/', 1)[1]} | {ours:.3f} | {floor:.3f} | {ours / floor:.2f} |")
    return "\n".join(lines) + "\n"


def start_section(run):
    context = run["context"]
    rows = medians(run)
    lines = [START_HEADING, "",
             run_line(context) + ". On a private sound server, default settings (the microphone opens "
             "for each dictation), 30 presses each, idle and with one spinning thread per core.", "",
             "- Ours: from the capture's start (the hotkey press) to the first 16 kHz sample in its buffer "
             "(the audio thread stamps it), mean and worst.",
             "- Floor: the sound server's own latency for a plain libpulse record stream of the same source "
             "and 20 ms fragments, from connecting it to its first block.",
             "- Start call: how long the start holds its caller, the GUI thread (the stream connects in the "
             "background).",
             "- Ours is the floor plus the resampler's first output: soxr takes in a few blocks before it gives "
             "its first 16 kHz samples. Nothing is lost by it: the recording still begins at the stream's "
             "start.", "",
             "| load | ours ms | worst ms | floor ms (plain stream) | ratio | start call ms |",
             "|---|---|---|---|---|---|"]
    for name, b in rows.items():
        if not name.startswith("press_to_first_sample/"):
            continue
        ours, floor = b["ours_ms"], b["floor_ms"]
        load = name.split("/")[1]
        label = f"{b['cores_busy']:.0f} cores busy" if load == "busy_cores" else load
        lines.append(f"| {label} | {ours:.1f} | {b['ours_worst_ms']:.1f} | {floor:.1f} | {ours / floor:.2f} | "
                     f"{b['start_call_ms']:.2f} |")
    return "\n".join(lines) + "\n"


def main():
    path, run_path = sys.argv[1], sys.argv[2]
    with open(run_path) as f:
        run = json.load(f)
    replace_section(path, HEADING, section(run))
    if len(sys.argv) > 3:
        with open(sys.argv[3]) as f:
            replace_section(path, START_HEADING, start_section(json.load(f)))


if __name__ == "__main__":
    main()
