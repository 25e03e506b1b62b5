#!/usr/bin/env python3
"""Generates seeded random Decimal cases with the results Python's decimal module gives for them.

Usage: decimal_oracle.py SEED COUNT

Writes one case a line, fields separated by single spaces:
  P text expected            parse and print; expected is the printed value (exponent kept) or "!" (no value)
  A|S|M|D x y expected       x + y, x - y, x * y, x / y; expected is the compacted plain text or "NaN"
  C x y sign                 comparison of x and y: -1, 0 or 1
  R x scale mode expected    x rounded to `scale` places; mode is halfEven, plain, down or up
  I x expected               the int64 value of x, or "!" when it is not an integer within the range
  F hexdouble expected       fromDouble (compacted text, so only the value counts)
  T x hexdouble              toDouble, the nearest double
Operands x and y are "[-]digits e exponent" (for instance -12345e-7), meaning exactly significand × 10^exponent,
with up to 39 digits (the largest significand is 2^128 - 1).
"""

import decimal
import random
import re
import sys
from decimal import Decimal

# The range of our Decimal: at most 38 digits for results, exponents -128..127 of the integer significand.
# Python expresses the same through the adjusted exponent: Etiny = Emin - prec + 1 = -128 and, with clamp,
# Etop = Emax - prec + 1 = 127.
CONTEXT = decimal.Context(
    prec=38, rounding=decimal.ROUND_HALF_UP, Emin=-91, Emax=164, clamp=1, traps=[], flags=[])
# Exact work (rounding to a scale happens on exact values).
WIDE = decimal.Context(prec=400, rounding=decimal.ROUND_HALF_UP, Emin=-999999, Emax=999999, traps=[], flags=[])
MODES = {
    "halfEven": decimal.ROUND_HALF_EVEN,
    "plain": decimal.ROUND_HALF_UP,
    "down": decimal.ROUND_FLOOR,
    "up": decimal.ROUND_CEILING,
}
SYNTAX = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
MAX_SIGNIFICAND = 2**128 - 1


def plain(d):
    """Plain text with no exponent and no sign on zero, as the C++ type prints."""
    if d.is_nan() or d.is_infinite():
        return "NaN"
    text = format(d, "f")
    return text[1:] if d.is_zero() and text.startswith("-") else text


def compacted(d):
    if d.is_nan() or d.is_infinite():
        return "NaN"
    return plain(CONTEXT.normalize(d))


def operand(sign, significand, exponent):
    return ("-" if sign else "") + f"{significand}e{exponent}"


def value(sign, significand, exponent):
    return Decimal((sign, tuple(int(c) for c in str(significand)), exponent))


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def digits(self, count):
        r = self.rng
        kind = r.random()
        if kind < 0.55:
            return r.randrange(10 ** (count - 1), 10**count) if count > 1 else r.randrange(1, 10)
        if kind < 0.65:
            return 10**count - 1  # all nines: carries
        if kind < 0.75:
            return 10 ** (count - 1)  # a power of ten
        if kind < 0.85:
            # A tie somewhere: digits, a 5, then zeros.
            if count == 1:
                return 5
            cut = r.randrange(1, count)  # the 5 is the cut-th digit from the right
            head = r.randrange(10 ** (count - cut - 1), 10 ** (count - cut))
            return (head * 10 + 5) * 10 ** (cut - 1)
        if kind < 0.95:
            return r.randrange(1, 10**count)  # leading zeros make it shorter
        # Trailing zeros.
        zeros = r.randrange(0, count)
        return max(1, r.randrange(0, 10 ** (count - zeros))) * 10**zeros

    def significand(self):
        r = self.rng
        roll = r.random()
        if roll < 0.05:
            return 0
        if roll < 0.08:
            return r.choice([MAX_SIGNIFICAND, MAX_SIGNIFICAND - 1, 10**38, 10**38 - 1, 2**64 - 1, 2**64, 2**63])
        if roll < 0.10:
            return r.randrange(10**38, MAX_SIGNIFICAND + 1)  # 39 digits, only through fromParts
        if roll < 0.50:
            count = r.randint(1, 6)  # everyday amounts
        elif roll < 0.75:
            count = r.randint(7, 19)
        else:
            count = r.randint(20, 38)
        return self.digits(count)

    def exponent(self):
        r = self.rng
        roll = r.random()
        if roll < 0.7:
            return r.randint(-12, 4)
        if roll < 0.85:
            return r.randint(-40, 40)
        if roll < 0.93:
            return r.randint(-128, 127)
        return r.choice([-128, -127, -126, -100, -91, -90, 89, 90, 125, 126, 127])

    def number(self):
        return self.rng.random() < 0.5, self.significand(), self.exponent()

    def pair(self):
        r = self.rng
        x = self.number()
        roll = r.random()
        if roll < 0.15:
            # Same value written differently, or a near neighbour.
            sign, significand, exponent = x
            shift = r.randint(0, 5)
            if significand * 10**shift <= MAX_SIGNIFICAND and exponent - shift >= -128:
                y = (sign, significand * 10**shift + r.choice([0, 0, 1, -1]) * (significand != 0), exponent - shift)
                if 0 <= y[1] <= MAX_SIGNIFICAND:
                    return x, y
        if roll < 0.35:
            # Exponents far apart, to test the alignment.
            sign, significand, _ = self.number()
            return x, (sign, significand, max(-128, min(127, x[2] + r.choice([-1, 1]) * r.randint(30, 90))))
        return x, self.number()


def parse_case(gen):
    r = gen.rng
    roll = r.random()
    if roll < 0.12:
        # Malformed or borderline text.
        text = r.choice([
            "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "--1", "0x10", "NaN", "inf",
            "Infinity", "1e5.5", "1_000", "+.e1", "1e-", "\u0663", "1..", "-.", "+-1", "1e+-5", "1E", ".e",
            "1.5e400", "-9e164", "1e165", "9.99999999999999999999999999999999999999e164", "1e-129", "5e-129",
            "4.9e-129", "0e999", "-0e-999", "000.000", "0.0000000000000000000000000000000000000000000000001",
        ])
    else:
        sign = r.choice(["", "", "-", "+"])
        count = r.choice([r.randint(1, 8), r.randint(1, 20), r.randint(1, 45)])
        digit_text = str(gen.digits(count)).zfill(count)
        if r.random() < 0.2:
            digit_text = "0" * r.randint(1, 40) + digit_text
        point = r.randint(-1, len(digit_text))
        if point < 0 or r.random() < 0.3:
            mantissa = digit_text
        else:
            mantissa = digit_text[:point] + "." + digit_text[point:]
        text = sign + mantissa
        if r.random() < 0.4:
            e = r.choice([r.randint(-5, 5), r.randint(-200, 200), r.randint(-170, -120), r.randint(100, 170)])
            text += r.choice(["e", "E"]) + r.choice(["", "+"] if e >= 0 else [""]) + str(e)
    if not SYNTAX.fullmatch(text):
        return f"P {text} !"
    exact = WIDE.create_decimal(text)
    sign, digits, exponent = exact.as_tuple()
    if (len(digits) > 38 and not any(digits[39:]) and int("".join(map(str, digits[:39]))) <= MAX_SIGNIFICAND
            and -128 <= exponent + len(digits) - 39 <= 127):
        # Our type keeps a 39-digit significand that fits its 128 bits exactly instead of rounding it.
        return f"P {text} {plain(Decimal((sign, digits[:39], exponent + len(digits) - 39)))}"
    d = CONTEXT.create_decimal(text)
    return f"P {text} {'!' if d.is_infinite() else plain(d)}"


def arithmetic_case(gen, op):
    x, y = gen.pair()
    if op == "D" and y[1] == 0 and gen.rng.random() < 0.8:
        y = (y[0], gen.rng.randint(1, 999), y[2])
    a, b = value(*x), value(*y)
    result = {
        "A": CONTEXT.add,
        "S": CONTEXT.subtract,
        "M": CONTEXT.multiply,
        "D": CONTEXT.divide,
    }[op](a, b)
    return f"{op} {operand(*x)} {operand(*y)} {compacted(result)}"


def compare_case(gen):
    x, y = gen.pair()
    a, b = value(*x), value(*y)
    return f"C {operand(*x)} {operand(*y)} {(a > b) - (a < b)}"


def rounding_case(gen):
    r = gen.rng
    x = gen.number()
    sign, significand, exponent = x
    digits = len(str(significand))
    roll = r.random()
    if roll < 0.6:
        scale = -exponent - r.randint(-2, digits + 2)  # somewhere across the digits
    elif roll < 0.8:
        scale = r.randint(-4, 6)
    else:
        scale = r.randint(-200, 200)
    mode = r.choice(list(MODES))
    d = value(*x)
    if d.as_tuple().exponent >= -scale:
        expected = plain(WIDE.normalize(d))  # nothing to round: only compacted
    else:
        q = d.quantize(Decimal((0, (1,), -scale)), rounding=MODES[mode], context=WIDE)
        # Beyond (10^38 - 1) x 10^127 there is no result.
        expected = "NaN" if not q.is_zero() and q.adjusted() > 164 else plain(WIDE.normalize(q))
    return f"R {operand(*x)} {scale} {mode} {expected}"


def int_case(gen):
    r = gen.rng
    if r.random() < 0.5:
        x = (r.random() < 0.5, r.choice([2**63 - 1, 2**63, 2**63 + 1, 2**64, r.randrange(0, 2**64)]), 0)
        if r.random() < 0.5 and x[1] % 1000 == 0:
            x = (x[0], x[1] // 1000, 3)
        elif r.random() < 0.5:
            shift = r.randint(0, 3)
            x = (x[0], x[1] * 10**shift, -shift)
    else:
        x = gen.number()
    d = value(*x)
    integral = d == d.to_integral_value(context=WIDE)
    ok = integral and -(2**63) <= d <= 2**63 - 1
    return f"I {operand(*x)} {int(d) if ok else '!'}"


def double_case(gen):
    r = gen.rng
    roll = r.random()
    if roll < 0.4:
        v = round(r.uniform(-1e6, 1e6), r.randint(0, 6))
    elif roll < 0.7:
        v = r.uniform(-1, 1) * 10 ** r.randint(-130, 160)
    else:
        v = float.fromhex(f"{r.choice(['', '-'])}0x1.{r.getrandbits(52):013x}p{r.randint(-420, 540)}")
    d = CONTEXT.create_decimal(repr(v))
    return f"F {v.hex()} {'NaN' if d.is_infinite() else compacted(d)}"


def to_double_case(gen):
    x = gen.number()
    return f"T {operand(*x)} {float(value(*x)).hex()}"


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    gen = Generator(seed)
    makers = [
        (0.14, parse_case),
        (0.14, lambda g: arithmetic_case(g, "A")),
        (0.12, lambda g: arithmetic_case(g, "S")),
        (0.14, lambda g: arithmetic_case(g, "M")),
        (0.16, lambda g: arithmetic_case(g, "D")),
        (0.08, compare_case),
        (0.14, rounding_case),
        (0.03, int_case),
        (0.03, double_case),
        (0.02, to_double_case),
    ]
    weights = [w for w, _ in makers]
    functions = [f for _, f in makers]
    sys.stdout.reconfigure(encoding="utf-8")
    out = sys.stdout
    lines = []
    for _ in range(count):
        lines.append(gen.rng.choices(functions, weights)[0](gen))
        if len(lines) == 4096:
            out.write("\n".join(lines) + "\n")
            lines.clear()
    if lines:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
