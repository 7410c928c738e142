#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/decoder_fuzz.cc into fuzz/corpus/decoder_fuzz/.

    python3 tools/decoder_fuzz_seeds.py

Each seed is a short request sequence (exact taps, a word gap, a literal, a
gesture grown in steps, prediction only, clamped parameters), encoded the way
libFuzzer's FuzzedDataProvider reads it: integers from the end of the input,
strings from the front. The field order follows LLVMFuzzerTestOneInput.
The corpus also keeps inputs the fuzzer found (negative_first_key_weight),
as they were found; this script leaves them alone.
"""

import os
import struct

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                   "fuzz", "corpus", "decoder_fuzz")

KEY_W, KEY_H = 100.0, 150.0
ROWS = ["qwertyuiop", "asdfghjkl", "zxcvbnm"]
OFFSETS = [0.0, 0.5, 1.5]
CONTEXTS = ["", "the", "New", "the quick", "you  ", " ", "\xFF\xFE", "café bär"]
PARAM_BITS = {"beam_size": 0, "token_pool_size": 1, "max_results": 2,
              "gesture_resample_step": 5, "tap_key_sigma": 10, "tap_multiple_words": 18}


def centre(letter):
    if letter == " ":
        return 500.0, 525.0
    for r, row in enumerate(ROWS):
        if letter in row:
            return (row.index(letter) + OFFSETS[r]) * KEY_W + KEY_W / 2, r * KEY_H + KEY_H / 2
    raise ValueError(letter)


class Encoder:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # in the order they are consumed

    def in_range(self, low, high, value, size=8):
        span, result, offset, taken = high - low, value - low, 0, []
        assert 0 <= result <= span
        while offset < size * 8 and (span >> offset) > 0:
            taken.append(None)
            offset += 8
        for i in range(len(taken)):  # first consumed is the most significant
            self.back.append((result >> (8 * (len(taken) - 1 - i))) & 0xFF)

    def boolean(self, value):
        self.in_range(0, 255, 1 if value else 0, 1)

    def u32(self, value):
        self.in_range(0, 0xFFFFFFFF, value, 4)

    def float_in(self, low, high, value):
        self.u32(round((value - low) / (high - low) * 0xFFFFFFFF))

    def any_float(self, low, high, value=None, special=None):
        self.boolean(special is not None)
        if special is not None:
            self.in_range(0, 13, special, 8)
        else:
            self.float_in(low, high, value)

    def string(self, text):
        for b in text.encode("latin-1") if isinstance(text, bytes) else text.encode("utf-8"):
            self.front += b"\\\\" if b == 0x5C else bytes([b])
        self.front += b"\\x"

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def seed(lexicons, lm, params, requests):
    """params: {name: value}; requests: (context, extend, gesture, points, debug)."""
    e = Encoder()
    e.in_range(0, 3, lexicons, 4)
    e.in_range(0, 4, lm, 4)
    mask = 0
    for name in params:
        mask |= 1 << PARAM_BITS[name]
    e.u32(mask)
    for name, bit in sorted(PARAM_BITS.items(), key=lambda kv: kv[1]):
        if name not in params:
            continue
        value = params[name]
        if name in ("beam_size", "max_results"):
            e.in_range(-3, 400, value, 4)
        elif name == "token_pool_size":
            e.in_range(-3, 3000, value, 4)
        elif name == "gesture_resample_step":
            e.any_float(0.0, 2.0, special=value)  # index into the special values
        elif name == "tap_key_sigma":
            e.any_float(0.0, 3.0, special=value)
        else:
            e.boolean(value)
    for context, extend, gesture, points, debug in requests:
        if isinstance(context, int):
            e.boolean(True)
            e.in_range(0, len(CONTEXTS) - 1, context)
        else:
            e.boolean(False)
            e.string(context)
        e.boolean(extend)
        if not extend:
            e.boolean(gesture)
        e.in_range(0, 12 if extend else 40, len(points), 4)
        for action, x, y, dt, codepoint in points:
            e.in_range(0, 5, action, 4)
            e.in_range(0, 2, 0, 4)
            e.any_float(-200.0, 1200.0, x)
            e.any_float(-200.0, 800.0, y)
            e.in_range(-50, 400, dt, 4)
            e.boolean(codepoint is not None)
            if codepoint is not None:
                e.boolean(True)
                e.in_range(0x20, 0x17F, codepoint, 4)
        e.boolean(debug)
    return e.data()


def taps(word, codepoints=None):
    out = []
    for i, letter in enumerate(word):
        x, y = centre(letter)
        out.append((0, x, y, 150, (codepoints or {}).get(i)))
    return out


def stroke(word, spacing=20.0):
    corners = [centre(c) for c in word]
    points = [(0, corners[0][0], corners[0][1], 5, None)]
    for (x0, y0), (x1, y1) in zip(corners, corners[1:]):
        steps = max(1, int(((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5 / spacing))
        for s in range(1, steps + 1):
            t = s / steps
            points.append((2, x0 + t * (x1 - x0), y0 + t * (y1 - y0), 5, None))
    points.append((1, corners[-1][0], corners[-1][1], 5, None))
    return points


def main():
    os.makedirs(OUT, exist_ok=True)
    hello = stroke("hello")
    seeds = {
        "taps_the": seed(0, 0, {}, [(0, False, False, taps("the"), False)]),
        "taps_with_dynamic": seed(3, 3, {}, [(1, False, False, taps("quick"), True),
                                             (1, False, False, [], False)]),
        # The same taps again add no row; then one more tap extends them.
        "taps_repeated_and_extended": seed(2, 1, {}, [
            (1, False, False, taps("hel"), True),
            (1, True, False, [], False),
            (1, True, False, taps("p"), True)]),
        "word_gap": seed(0, 0, {"tap_multiple_words": True},
                         [(0, False, False, taps("the quick"), False)]),
        "literal": seed(1, 4, {}, [(0, False, False, taps("cafe", {3: 0xE9}), True)]),
        "gesture_in_steps": seed(0, 1, {}, [
            ("you", False, True, hello[:12], False),
            ("you", True, True, hello[12:24], False),
            ("you", True, True, hello[24:36], True)]),
        "prediction_only": seed(2, 1, {}, [(3, False, False, [], True),
                                           ("New", False, False, [], False)]),
        # Pool of 1, beam 0, no results, a NaN sigma and a zero step.
        "clamped_params": seed(0, 2, {"beam_size": 0, "token_pool_size": 1, "max_results": -1,
                                      "gesture_resample_step": 0, "tap_key_sigma": 13},
                               [(0, False, False, taps("to"), False),
                                (0, False, True, stroke("to"), False)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
