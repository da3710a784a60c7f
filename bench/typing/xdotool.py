"""The app's typing beside xdotool's, in one run: one Cyrillic text of 813 characters typed by
each into a GTK field, a Qt field and xterm, on a private X server under openbox. Prints one
line per target and typer: milliseconds from the typer's start to the first and to the last
character in the target, characters per second, and whether the target holds the text exactly.

    /usr/bin/python3 bench/typing/xdotool.py BUILD_DIR [ROUNDS [TARGET]]

TARGET ("GTK 3", "Qt 6" or "xterm") types into that one alone.

BUILD_DIR holds bench/typing/quorvel_type_text and quorvel_typing_field (the release build);
needs Xvfb, openbox, xterm and xdotool, and a Python with GTK 3 (python3-gi): Debian's own.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = "Съешь же ещё этих мягких французских булок да выпей чаю "


def text_of(length):
    out = (WORDS * (length // len(WORDS) + 1))[:length]
    return out[:-1] + "я" if out.endswith(" ") else out


def wait(done, seconds, what):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            raise SystemExit("gave up waiting for " + what)
        time.sleep(0.01)


def read_record(path):
    try:
        with open(path, "rb") as f:
            head, _, body = f.read().partition(b"\n")
        generation, first, last = (int(v) for v in head.split())
        return generation, first, last, body.decode("utf-8", "replace")
    except (OSError, ValueError):
        return None


def focused_pid(env):
    out = subprocess.run(["xdotool", "getactivewindow", "getwindowpid"], env=env, capture_output=True, text=True)
    return int(out.stdout) if out.returncode == 0 and out.stdout.strip().isdigit() else 0


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    text = text_of(813)
    work = tempfile.mkdtemp(prefix="quorvel-xdotool-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", GDK_BACKEND="x11", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("WAYLAND_DISPLAY", None)
    with open(os.path.join(work, "text.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    started = []
    try:
        targets = [
            ("Qt 6", [os.path.join(build, "bench/typing/quorvel_typing_field")]),
            ("GTK 3", [sys.executable, os.path.join(HERE, "typing_field_gtk.py")]),
            ("xterm", ["xterm", "-u8", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", "120x20+40+320", "-e",
                       sys.executable, os.path.join(HERE, "typing_terminal.py")]),
        ]
        typers = [
            ("Quorvel", [os.path.join(build, "bench/typing/quorvel_type_text"), os.path.join(work, "text.txt")]),
            ("xdotool", ["xdotool", "type", "--file", os.path.join(work, "text.txt")]),
            ("xdotool --delay 0", ["xdotool", "type", "--delay", "0", "--file", os.path.join(work, "text.txt")]),
        ]
        if len(sys.argv) > 3:
            targets = [t for t in targets if t[0] == sys.argv[3]]
        print("characters: %d (Cyrillic and spaces)" % len(text))
        print("%-7s %-18s %9s %9s %8s %s" % ("target", "typer", "first ms", "last ms", "char/s", "exact"))
        for index, (name, argv) in enumerate(targets):
            display = ":%d" % (90 + os.getpid() % 100 * 3 + index)
            env["DISPLAY"] = display
            # A server of its own for each target: what one typer leaves behind meets no other.
            session = [subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
            started.extend(session)
            wait(lambda: subprocess.run(["xdotool", "getmouselocation"], env=env, capture_output=True).returncode == 0,
                 20, "the X server")
            session.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
            started.append(session[-1])
            record = os.path.join(work, name.replace(" ", "_"))
            target = subprocess.Popen(argv + [record], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(target)
            wait(lambda: os.path.exists(record + ".pid"), 30, name)
            with open(record + ".pid") as f:
                record_pid = int(f.read())
            def focus():
                if focused_pid(env) in (target.pid, record_pid):
                    return True
                # A window manager may keep a new window from taking the focus.
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(target.pid)], env=env,
                                       capture_output=True, text=True).stdout.split()
                for window in found:
                    subprocess.run(["xdotool", "windowactivate", window], env=env, capture_output=True)
                    subprocess.run(["xdotool", "windowfocus", window], env=env, capture_output=True)
                return False
            wait(focus, 30, name + " to have the focus")
            for _ in range(rounds):
                for typer, command in typers:
                    before = read_record(record)[0]
                    os.kill(record_pid, signal.SIGUSR1)
                    wait(lambda: (read_record(record) or (before,))[0] > before, 10, name + " to empty")
                    start = time.monotonic_ns()
                    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    # Done once the whole text is there, or once nothing more arrives for a second
                    # (a typer that loses characters).
                    settled = {"at": time.monotonic(), "seen": None}
                    def arrived():
                        now = read_record(record)
                        if now and len(now[3]) >= len(text):
                            return True
                        if now != settled["seen"]:
                            settled.update(at=time.monotonic(), seen=now)
                        return time.monotonic() - settled["at"] > 1.0
                    wait(arrived, 60, typer)
                    _, first, last, got = read_record(record)
                    ms_first = (first - start) / 1e6 if first else float("nan")
                    ms_last = (last - start) / 1e6 if last else float("nan")
                    rate = len(got) / (ms_last / 1000) if last else 0
                    exact = "yes" if got == text else "no (%d of %d%s)" % (
                        len(os.path.commonprefix([got, text])), len(text),
                        ", exit %d" % done.returncode if done.returncode else "")
                    print("%-7s %-18s %9.0f %9.0f %8.0f %s" % (name, typer, ms_first, ms_last, rate, exact), flush=True)
            for process in [target] + list(reversed(session)):
                process.terminate()
                process.wait()
                started.remove(process)
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    main()
