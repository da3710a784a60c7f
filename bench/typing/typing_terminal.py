"""What runs in the xterm the typing benchmark types into: reads the terminal as a shell's line
editor would (each key at once, echoed), keeping its record of what arrived (typing_record.py);
SIGUSR1 empties it.

    typing_terminal.py RECORD
"""
import codecs
import os
import signal
import sys
import termios

from typing_record import Record


def main():
    record = Record(sys.argv[1])
    text = ""

    def empty(*_):
        nonlocal text
        text = ""
        record.emptied()

    attributes = termios.tcgetattr(0)
    attributes[3] &= ~termios.ICANON  # every key at once; the echo stays on
    attributes[6][termios.VMIN] = 1
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(0, termios.TCSANOW, attributes)
    signal.signal(signal.SIGUSR1, empty)
    decoder = codecs.getincrementaldecoder("utf-8")()
    record.running()
    while data := os.read(0, 4096):
        if arrived := decoder.decode(data):
            text += arrived
            record.changed(text)


if __name__ == "__main__":
    main()
