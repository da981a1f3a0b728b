#!/usr/bin/env python3
"""Writes record.txt: a synthetic accelerogram-like time history.

20 s sampled every 0.005 s (4,000 samples): two seconds of quiet background
noise, then a burst of decaying oscillations, all riding on a constant
offset of 0.35, the kind of baseline shift that the instrument's zero adds.
The seed is fixed, so the file is the same on every run.

    python3 examples/make_record.py > examples/record.txt
"""

import math
import random

STEP = 0.005
SAMPLES = 4000
OFFSET = 0.35
ONSET = 2.0

# (frequency in Hz, amplitude, decay per second, phase)
MODES = [(1.3, 42.0, 0.45, 0.2), (2.7, 31.0, 0.6, 1.1), (4.9, 18.0, 0.9, 2.3), (8.2, 9.0, 1.4, 0.7)]


def acceleration(t, rng):
    value = OFFSET + rng.gauss(0.0, 0.4)
    if t >= ONSET:
        s = t - ONSET
        rise = 1.0 - math.exp(-s / 0.4)
        for freq, amp, decay, phase in MODES:
            value += rise * amp * math.exp(-decay * s) * math.sin(2 * math.pi * freq * s + phase)
    return value


def main():
    rng = random.Random(20081015)
    for i in range(SAMPLES):
        t = i * STEP
        print(f"{t:.3f} {acceleration(t, rng):.4f}")


if __name__ == "__main__":
    main()
