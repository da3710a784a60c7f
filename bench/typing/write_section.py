"""Writes the typing sections of docs/benchmarks.md from bench/typing's runs.

    write_section.py typing BENCHMARKS.md TYPING.txt CORES LOAD_BEFORE LOAD_AFTER
    write_section.py soak BENCHMARKS.md SOAK.txt CORES LOAD_BEFORE LOAD_AFTER

TYPING.txt holds one line per dictation: "target characters first_ms last_ms insertion_ms
window_manager_cpu_ms recording_cpu_ms_per_s exact load1"; SOAK.txt "index footprint_kb exact
ms".
"""
import datetime
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from report_section import replace_section  # noqa: E402

TYPING_HEADING = "## Typing into other apps"
SOAK_HEADING = "## Typing soak"
# Goals from the text's arrival to the last character in the target, by text length.
GOALS_MS = [(100, 100), (1000, 1000)]
TARGETS = {"gtk": "GTK 3 entry", "qt": "Qt line edit", "xterm": "xterm"}


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def goal_for(characters):
    return next(ms for limit, ms in GOALS_MS if characters <= limit)


def typing_section(rows, cores, before, after):
    lines = [TYPING_HEADING, "",
             f"Run on {now()}: {cores} cores, load average {before} at the start and {after} at the end (1, 5, 15 "
             "min); written by `bench/typing/run.sh typing`, release build, tone set. The real app on a private X server "
             "with openbox and a private sound server dictates the self-test recording once and 11 times over, "
             "typed, into a GTK entry, a Qt line edit and a program reading xterm's terminal (Cyrillic on a US "
             "keymap: every letter is lent, two to a spare keycode).", "",
             "- From the text's arrival at the app (the hotkey's release plus the app's own time from the release "
             "to the text) to the first and to the last character as the target saw it (each target stamps its "
             "own changes); the median over the rounds, and the worst.",
             "- Insertion: the app's own figure, from the text to the end of its typing run (the last keys "
             "handled by the target and the lent keys given back).",
             "- Window manager: openbox's processor time (user + system, /proc/<pid>/stat, 10 ms ticks) from "
             "the release to the keymap given back, and for comparison its rate while the hotkey was held "
             "(recording, nothing typed).",
             "- Exact: the dictations whose text arrived whole and unchanged in the target.", "",
             "| target | characters | dictations | first ms | last ms (median) | last ms (worst) | goal ms | met | "
             "insertion ms | window manager CPU ms | while recording ms/s | exact | load (1 min) |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    groups = {}
    for row in rows:
        groups.setdefault((row[0], row[1]), []).append(row)
    for (target, characters), group in sorted(groups.items(), key=lambda g: (g[0][1], list(TARGETS).index(g[0][0]))):
        last = [r[3] for r in group]
        goal = goal_for(characters)
        median_last = statistics.median(last)
        loads = [r[8] for r in group]
        lines.append(
            f"| {TARGETS[target]} | {characters} | {len(group)} | {statistics.median(r[2] for r in group):.1f} | "
            f"{median_last:.1f} | {max(last):.1f} | {goal} | {'yes' if median_last <= goal else 'no'} | "
            f"{statistics.median(r[4] for r in group):.0f} | {statistics.median(r[5] for r in group):.0f} | "
            f"{statistics.median(r[6] for r in group):.1f} | {sum(r[7] for r in group)}/{len(group)} | "
            f"{min(loads):.1f}-{max(loads):.1f} |")
    return "\n".join(lines) + "\n"


def slope(points):
    """Least-squares growth of y per x."""
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else 0.0


def soak_section(rows, cores, before, after):
    warm = 10
    n = len(rows)
    exact = sum(r[2] for r in rows)
    later = [(r[0], r[1]) for r in rows if r[0] > warm]
    marks = sorted({i for i in (1, 2, 5, warm, 50, 100, 200, 500, 1000, n) if i <= n})
    by_index = {r[0]: r[1] for r in rows}
    took = [r[3] for r in rows if r[3] >= 0]
    lines = [SOAK_HEADING, "",
             f"Run on {now()}: {cores} cores, load average {before} at the start and {after} at the end (1, 5, 15 "
             "min); written by `bench/typing/run.sh soak`, release build, tone set. The real app on a private X server "
             f"dictates the self-test sentence {n} times in a row, typed, into the scene's text field (emptied "
             "before each); after each the field must hold exactly the sentence, and the app's footprint "
             "(RssAnon + VmSwap of /proc/<pid>/status) is read.", "",
             f"- Exact: {exact} of {n} dictations.",
             f"- From the release to the sentence whole in the field: median {statistics.median(took):.0f} ms, "
             f"worst {max(took):.0f} ms (the field's text is polled every 20 ms)." if took else "- Nothing arrived.",
             ]
    if len(later) >= 2:
        kbs = [kb for _, kb in later]
        lines.append(f"- After the first {warm}: growth {slope(later):.2f} KB per dictation (least squares), "
                     f"footprint {min(kbs)}-{max(kbs)} KB.")
    lines += ["", "| after dictation | footprint KB |", "|---|---|"]
    lines += [f"| {i} | {by_index[i]} |" for i in marks if i in by_index]
    return "\n".join(lines) + "\n"


def main():
    kind, path, data, cores, before, after = sys.argv[1:7]
    with open(data) as f:
        words = [line.split() for line in f if line.strip()]
    if kind == "typing":
        rows = [(w[0], int(w[1]), float(w[2]), float(w[3]), int(w[4]), float(w[5]), float(w[6]), int(w[7]),
                 float(w[8])) for w in words]
        replace_section(path, TYPING_HEADING, typing_section(rows, cores, before, after))
    elif kind == "soak":
        rows = [(int(w[0]), int(w[1]), int(w[2]), int(w[3])) for w in words]
        if not rows:
            raise SystemExit("no dictation in " + data)
        replace_section(path, SOAK_HEADING, soak_section(rows, cores, before, after))
    else:
        raise SystemExit(f"unknown section {kind!r}")


if __name__ == "__main__":
    main()
