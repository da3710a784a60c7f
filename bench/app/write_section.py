"""Writes the release-to-text section of docs/benchmarks.md from the app's dictation lines.

    write_section.py BENCHMARKS.md STAGES.txt CORES LOADAVG

STAGES.txt holds one line per dictation: the insert mode, then the app's own log line
"dictation of S s: tail T ms, transcription R ms (engine E ms), insertion I ms; A ms from the
release".
"""
import datetime
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from report_section import replace_section  # noqa: E402

HEADING = "## Release to text through the app"
LINE = re.compile(r"^(\w+) dictation of ([\d.]+) s: tail (\d+) ms, transcription (\d+) ms \(engine (\d+) ms\), "
                  r"insertion (\d+) ms; (\d+) ms from the release$")


def section(rows, cores, load):
    date = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    lines = [HEADING, "",
             f"Run on {date}: {cores} cores, load average at the start {load} (1, 5, 15 min); written by "
             "`bench/app/run.sh`, release build, tone set. The real app on a private X server and sound "
             "server dictates the self-test recording once, 7 and 27 times over into a text field while "
             "the hotkey is held; the stages are the app's own figures for the dictation.", "",
             "- Tail: the recording goes on for the release tail (0.3 s by default) after the key is let go, "
             "so the last syllable is not cut.",
             "- Transcription: from the end of the capture to the text at the app: the stream's finish at "
             "the engine and back. The floor is the engine's own time for that finish.",
             "- Insertion: from the text at the app to the end of typing (Cyrillic on a US keymap: every "
             "letter is lent on a spare keycode) or of pasting (which then waits 0.3 s before it puts the "
             "clipboard back; the text is in the field before that wait).", "",
             "| audio s | mode | tail ms | transcription ms | floor ms (engine) | ratio | insertion ms | "
             "release to done ms |",
             "|---|---|---|---|---|---|---|---|"]
    for mode, audio, tail, transcription, engine, insertion, total in rows:
        ratio = transcription / engine if engine else float("nan")
        lines.append(f"| {audio:.1f} | {mode} | {tail} | {transcription} | {engine} | {ratio:.2f} | {insertion} | "
                     f"{total} |")
    return "\n".join(lines) + "\n"


def main():
    path, stages, cores, load = sys.argv[1:5]
    rows = []
    with open(stages) as f:
        for line in f:
            m = LINE.match(line.strip())
            if not m:
                raise SystemExit(f"not a dictation line: {line.strip()!r}")
            rows.append((m[1], float(m[2]), *(int(m[i]) for i in range(3, 8))))
    replace_section(path, HEADING, section(rows, cores, load))


if __name__ == "__main__":
    main()
