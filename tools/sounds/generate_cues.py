#!/usr/bin/python3
"""Writes the app's cue sounds, Tink.wav (start), Pop.wav (stop) and Basso.wav (error), into the
folder given: short, soft, 16-bit mono 16 kHz, synthesised here so nothing is copied from
anywhere. The output is the same on every run."""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 16000


def envelope(t, attack, decay):
    """A quick linear rise, then an exponential fall."""
    rise = min(1.0, t / attack) if attack > 0 else 1.0
    return rise * math.exp(-t / decay)


def tink(t):
    # A small bell: two inharmonic partials that ring out quickly.
    return envelope(t, 0.002, 0.045) * (0.7 * math.sin(2 * math.pi * 2093 * t) +
                                        0.3 * math.sin(2 * math.pi * 3520 * t))


def pop(t):
    # A soft drop in pitch, like a bubble closing.
    # Frequency 180 + 520·e^(−t/0.018) Hz, integrated into a phase.
    phase = 2 * math.pi * (180 * t + 520 * 0.018 * (1 - math.exp(-t / 0.018)))
    return envelope(t, 0.003, 0.03) * math.sin(phase)


def basso(t):
    # A low, round two-note buzz that says "no".
    tone = 0.0
    for harmonic, weight in ((1, 1.0), (2, 0.45), (3, 0.25), (4, 0.12)):
        tone += weight * math.sin(2 * math.pi * 98 * harmonic * t)
        tone += 0.6 * weight * math.sin(2 * math.pi * 147 * harmonic * t)
    return envelope(t, 0.01, 0.16) * tone


CUES = {"Tink": (tink, 0.18), "Pop": (pop, 0.12), "Basso": (basso, 0.5)}
PEAK = 0.7
FADE_SECONDS = 0.01  # the last stretch falls to exactly zero, so no cue ends in a click


def render(shape, seconds):
    count = int(RATE * seconds)
    samples = [shape(i / RATE) for i in range(count)]
    fade = int(RATE * FADE_SECONDS)
    for i in range(fade):
        samples[count - 1 - i] *= i / fade
    peak = max(abs(s) for s in samples) or 1.0
    return [s * PEAK / peak for s in samples]


def write(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(s * 32767)) for s in samples))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_cues.py <folder>")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, (shape, seconds) in CUES.items():
        write(folder / f"{name}.wav", render(shape, seconds))


if __name__ == "__main__":
    main()
