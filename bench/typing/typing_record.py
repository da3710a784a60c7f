"""The record a typing benchmark target keeps (the Qt field, bench/typing/typing_field.cc,
keeps the same): after every change RECORD is replaced whole with "generation first last", a
newline and the text, first and last being the CLOCK_MONOTONIC nanoseconds of the first and
the latest change since the target was last emptied."""
import os
import time


def replace(path, data):
    """Through a temporary file and a rename, so that a reader never sees half."""
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


class Record:
    def __init__(self, path):
        self.path = path
        self.generation = 0
        self.first = 0
        self.last = 0

    def changed(self, text):
        if text:
            self.last = time.monotonic_ns()
            if not self.first:
                self.first = self.last
        replace(self.path, f"{self.generation} {self.first} {self.last}\n{text}".encode())

    def emptied(self):
        self.generation += 1
        self.first = self.last = 0
        self.changed("")

    def running(self):
        """Tells the benchmark the target's pid, once it is ready."""
        self.changed("")
        replace(self.path + ".pid", str(os.getpid()).encode())
