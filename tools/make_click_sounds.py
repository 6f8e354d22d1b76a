#!/usr/bin/env python3
"""Writes the five key click sounds, resources/click-0.wav ... click-4.wav.

Each is a short mechanical click: a crisp noise tick as the switch snaps, the ring of the key's
body (two damped partials, the upper one inharmonic like a small plate) and a soft low thump.
The body's pitch rises from the lowest mood (index 0) to the highest (index 4), so the keys can
be told apart by ear. Deterministic: the same bytes on every run.

Usage: tools/make_click_sounds.py [output directory]   (default: resources/ beside tools/)
"""
import math
import random
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
LENGTH = 0.075  # seconds
PEAK = 0.7  # about -3 dBFS, leaves room when several clicks overlap
BODY_PITCH = [620.0, 760.0, 930.0, 1140.0, 1400.0]  # Hz, index 0 to 4


def click(index: int) -> list[float]:
    pitch = BODY_PITCH[index]
    noise = random.Random(1000 + index)
    frames = int(RATE * LENGTH)
    out = []
    previous_noise = 0.0
    for n in range(frames):
        t = n / RATE
        white = noise.uniform(-1.0, 1.0)
        # A first difference keeps the tick bright and free of rumble.
        tick = (white - previous_noise) * 0.5 * math.exp(-t / 0.0012)
        previous_noise = white
        body = (math.sin(2 * math.pi * pitch * t) * math.exp(-t / 0.009)
                + 0.45 * math.sin(2 * math.pi * pitch * 2.76 * t) * math.exp(-t / 0.004))
        thump = math.sin(2 * math.pi * pitch * 0.25 * t) * math.exp(-t / 0.006)
        out.append(0.9 * tick + 0.6 * body + 0.35 * thump)
    # A 0.3 ms rise and a 10 ms fall: no step at either end.
    rise, fall = int(RATE * 0.0003), int(RATE * 0.010)
    for n in range(rise):
        out[n] *= n / rise
    for n in range(fall):
        out[frames - 1 - n] *= n / fall
    top = max(abs(s) for s in out)
    return [s * PEAK / top for s in out]


def write(path: Path, samples: list[float]) -> None:
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", round(s * 32767)) for s in samples))


def main() -> None:
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    target.mkdir(parents=True, exist_ok=True)
    for i in range(len(BODY_PITCH)):
        write(target / f"click-{i}.wav", click(i))


if __name__ == "__main__":
    main()
