"""Synthetic tone audio that the tone model set decodes into known tokens.

Token k of the tone vocabulary is a sine at TOKEN_FREQUENCIES_HZ[k]. A burst is BURST_SAMPLES
samples of that sine with linear RAMP_SAMPLES ramps at both ends; its phase comes from the
absolute sample position, so the same burst at another onset is the same wave shifted.
tests/core/support/tone_audio.cc implements the same rules in C++.
"""
import wave

import numpy as np

SAMPLE_RATE = 16000
BURST_SAMPLES = 2400
RAMP_SAMPLES = 80
WORD_STEP_SAMPLES = 4400  # onset to onset inside a phrase: a gap of 2000 samples
PHRASE_PAUSE_SAMPLES = 8000

# Centres of HTK mel bands 12 + 4k (band 63 for the last token), rounded to the 40 Hz DFT bins
# of a 400-point transform at 16 kHz.
TOKEN_FREQUENCIES_HZ = [440, 640, 880, 1160, 1440, 1800, 2240, 2720, 3320, 3960, 4760, 5680, 6760, 7680]


def burst(samples, token, onset, amplitude=0.2):
    """Adds the burst of `token` starting at sample `onset` into the float array `samples`."""
    n = np.arange(onset, min(onset + BURST_SAMPLES, len(samples)))
    if len(n) == 0:
        return
    k = n - onset
    ramp = np.minimum(1.0, np.minimum((k + 1) / RAMP_SAMPLES, (BURST_SAMPLES - k) / RAMP_SAMPLES))
    wave_ = amplitude * ramp * np.sin(2 * np.pi * TOKEN_FREQUENCIES_HZ[token] * n / SAMPLE_RATE)
    samples[n] += wave_.astype(np.float32)


def phrase_audio(phrases, lead=4000, tail=8000, amplitude=0.2):
    """Audio of phrases (lists of tokens): words WORD_STEP_SAMPLES apart, phrases separated by a
    pause of PHRASE_PAUSE_SAMPLES after the last burst. Returns (samples, onsets)."""
    onsets = []
    position = lead
    for phrase in phrases:
        for i, token in enumerate(phrase):
            onsets.append((token, position))
            position += WORD_STEP_SAMPLES if i + 1 < len(phrase) else BURST_SAMPLES + PHRASE_PAUSE_SAMPLES
    total = position - PHRASE_PAUSE_SAMPLES + tail if phrases else lead + tail
    samples = np.zeros(total, dtype=np.float32)
    for token, onset in onsets:
        burst(samples, token, onset, amplitude)
    return samples, onsets


def write_wav(path, samples):
    """16-bit mono PCM at SAMPLE_RATE."""
    pcm = np.clip(np.round(samples * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(pcm.tobytes())
