"""Cross-checks the JSON writer against Python's json module.

Reads case_<i>.json (text written by the writer) and case_<i>.expect (a Python
expression of the value the writer was given) from the folder given as the
first argument, for i from 0 to count - 1 (the second argument). Every text must
parse as strict JSON (no NaN or Infinity) and equal its expected value: numbers
exactly (zeros with their sign), strings, array items and object members in
order. A number marked f32 was made from a float and written with the float's
shortest text; it must read back as that float once rounded to float.
"""
import json
import math
import struct
import sys


def refuse_constant(name):
    raise ValueError("non-JSON constant " + name)


def load(text):
    return json.loads(text, parse_int=float, parse_constant=refuse_constant,
                      object_pairs_hook=lambda pairs: ("obj", list(pairs)))


def as_float32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def same(a, b):
    if isinstance(b, tuple) and b and b[0] == "f32":
        return isinstance(a, float) and same(as_float32(a), b[1])
    if isinstance(b, float):
        return isinstance(a, float) and a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    if isinstance(b, list):
        return isinstance(a, list) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(b, tuple) and b and b[0] == "obj":
        if not (isinstance(a, tuple) and a[0] == "obj" and len(a[1]) == len(b[1])):
            return False
        return all(ka == kb and same(va, vb) for (ka, va), (kb, vb) in zip(a[1], b[1]))
    return type(a) is type(b) and a == b


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    failures = 0
    for i in range(count):
        with open(f"{folder}/case_{i}.json", "rb") as f:
            raw = f.read()
        with open(f"{folder}/case_{i}.expect", "r", encoding="ascii") as f:
            expected = eval(f.read())
        try:
            got = load(raw.decode("utf-8"))
        except ValueError as e:
            print(f"case {i}: not JSON ({e}): {raw[:200]!r}")
            failures += 1
            continue
        if not same(got, expected):
            print(f"case {i}: value differs: {raw[:200]!r}")
            failures += 1
    print(f"{count - failures} of {count} cases agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
