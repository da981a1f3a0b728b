#!/usr/bin/env python3
"""Writes mixed.txt: records whose numbers cover every kind of text movra reads.

Times and amplitudes are drawn from fixed, scientific, long and short forms,
with magnitudes from the subnormal range to the largest double (times also
beyond it), so that the conversion's fast and exact paths and all three
printed forms meet values of every size, while the mean of any window stays
finite. The first record, at time -7.5, gives the window [-7.5, -7.5] a small mean, so
that the corrected amplitudes stay as varied as the amplitudes read. The
seed is fixed, so the file is the same on every run.

    python3 tests/data/shared/make_mixed.py > tests/data/shared/mixed.txt
"""

import random

RECORDS = 3000


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def number(rng, amplitude):
    sign = rng.choice(["", "", "-", "+"])
    kind = rng.randrange(7)
    if kind == 0:  # plain fixed, the common case
        return sign + digits(rng, rng.randint(1, 4)) + "." + digits(rng, rng.randint(1, 6))
    if kind == 1:  # scientific, any exponent a double reaches
        exp = rng.randint(-330, 300 if amplitude else 310)
        return sign + digits(rng, 1) + "." + digits(rng, rng.randint(0, 17)) + rng.choice("eE") + str(exp)
    if kind == 2:  # long digit runs: more than 19 and more than 24 significant digits
        return sign + digits(rng, rng.randint(18, 40)) + "." + digits(rng, rng.randint(0, 30))
    if kind == 3:  # leading zeros before the significant digits
        return sign + "0." + "0" * rng.randint(0, 330) + digits(rng, rng.randint(1, 20))
    if kind == 4:  # halfway cases of the printed forms: ...5 at the place cut off
        return sign + digits(rng, rng.randint(1, 3)) + "." + digits(rng, rng.randint(0, 8)) + "5"
    if kind == 5:  # integers, exact and beyond 2^53
        return sign + str(rng.randint(0, 2**rng.randint(1, 70)))
    # near the ends of the double range; amplitudes stay below the largest
    ends = ["2.225073858507201e-308", "4.940656458412465e-324", "2.470328229206232e-324"]
    if not amplitude:
        ends.append("1.797693134862315e308")
    first, exp = rng.choice(ends).split("e")
    return sign + first + digits(rng, rng.randint(0, 6)) + "e" + exp


def main():
    rng = random.Random(20261212)
    print("-7.5 0.3282")
    for i in range(RECORDS):
        sep = rng.choice([" ", "  ", "\t", " \t "])
        end = rng.choice(["\n", "\n", "\n", "\r\n", " \n"])
        print(number(rng, False) + sep + number(rng, True), end=end)


if __name__ == "__main__":
    main()
