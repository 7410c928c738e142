#!/usr/bin/env python3
"""Writes the committed Unicode tables from the Unicode Character Database.

Regenerate every output (needs Debian's unicode-data package):

    python3 tools/gen_unicode_tables.py [--ucd /usr/share/unicode] [--root .]

The database (UnicodeData.txt and DerivedAge.txt) is read by the readers of
decoder_unicode_tables.py; each output is one function from that data to the
text of one file, listed in OUTPUTS.
A table made for Unicode version V keeps a mapping only when both of its code
points were assigned by V, so tables of different versions differ on purpose.
"""

import argparse
import os
import sys

HEADER = ("// Generated from the Unicode {ucd} Character Database. Do not edit;\n"
          "// regenerate with: python3 tools/gen_unicode_tables.py\n")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decoder_unicode_tables as ucd_files  # noqa: E402  (shared readers and 6.0 tables)


class Ucd:
    """The parts of the Unicode Character Database the tables need."""

    def __init__(self, directory):
        self.directory = directory
        # Code point -> UnicodeData.txt fields; -> (major, minor) of its version.
        self.records = ucd_files.read_unicode_data(os.path.join(directory, "UnicodeData.txt"))
        self.age = ucd_files.read_ages(os.path.join(directory, "DerivedAge.txt"))
        self.version = max(self.age.values())

    def simple_lower(self, version):
        """Code point -> simple lower-case mapping (field 13) as of version."""
        return dict(ucd_files.lower_case_pairs(self.records, self.age, version, 0, 0x10FFFF))


def utf8(cp):
    return chr(cp).encode("utf-8", "surrogatepass")


def c_bytes(name, data, per_line=16):
    lines = ["const uint8_t %s[%d] = {" % (name, len(data))]
    for i in range(0, len(data), per_line):
        lines.append("    " + " ".join("0x%02X," % b for b in data[i:i + per_line]))
    lines.append("};")
    return "\n".join(lines) + "\n"


# Exit codes shared with util/utf8/internal/utf8statetable.h.
EXIT_ILLEGAL = 240
EXIT_REJECT = 242
EXIT_REPLACE_1 = 243       # 244, 245: the last 2, 3 bytes
EXIT_REPLACE_21 = 246
EXIT_REPLACE_31 = 247
EXIT_REPLACE_32 = 248
EXIT_REPLACE_OFFSET_1 = 249
EXIT_REPLACE_OFFSET_2 = 250
EXIT_REPLACE_1_S0 = 251
EXIT_DO_AGAIN = 253
FIRST_EXIT = 240

LEAD_BYTES = {  # lead byte range -> continuation bytes that follow
    range(0xC2, 0xE0): 1, range(0xE0, 0xF0): 2, range(0xF0, 0xF5): 3,
}


def continuation_count(lead):
    for r, n in LEAD_BYTES.items():
        if lead in r:
            return n
    return None


def fast_state():
    return bytes(1 if b >= 0x80 else 0 for b in range(256))


def machine_record(name, prefix, start_size, total, max_expand, shift, remap):
    base, string = ("%sRemapBase" % prefix, "%sRemapString" % prefix) if remap else (
        "nullptr", "nullptr")
    return ("const Utf8StateMachine %s = {\n"
            "    0, %d, %d, %d, %d, 1, 0xC2, 0xF4,\n"
            "    %sStates, %s, %s, %sFast,\n"
            "};\n") % (name, start_size, total, max_expand, shift, prefix, base, string, prefix)


def validity_machine():
    """Accepts exactly RFC 3629 UTF-8; rows of 256 entries."""
    names = ["start", "cont1", "cont2", "cont3", "e0", "ed", "surrogate", "f0", "f4"]
    num = {n: i for i, n in enumerate(names)}
    rows = {n: [EXIT_ILLEGAL] * 256 for n in names}

    def cont(row, lo, hi, value):
        for b in range(lo, hi + 1):
            rows[row][b] = value

    for b in range(0x80):
        rows["start"][b] = num["start"]
    cont("start", 0xC2, 0xDF, num["cont1"])
    cont("start", 0xE0, 0xE0, num["e0"])
    cont("start", 0xE1, 0xEC, num["cont2"])
    cont("start", 0xED, 0xED, num["ed"])
    cont("start", 0xEE, 0xEF, num["cont2"])
    cont("start", 0xF0, 0xF0, num["f0"])
    cont("start", 0xF1, 0xF3, num["cont3"])
    cont("start", 0xF4, 0xF4, num["f4"])
    cont("cont1", 0x80, 0xBF, num["start"])
    cont("cont2", 0x80, 0xBF, num["cont1"])
    cont("cont3", 0x80, 0xBF, num["cont2"])
    cont("e0", 0xA0, 0xBF, num["cont1"])
    cont("ed", 0x80, 0x9F, num["cont1"])
    cont("ed", 0xA0, 0xBF, num["surrogate"])
    cont("surrogate", 0x80, 0xBF, EXIT_REJECT)  # an encoded surrogate fails at its third byte
    cont("f0", 0x90, 0xBF, num["cont2"])
    cont("f4", 0x80, 0x8F, num["cont2"])
    table = b"".join(bytes(rows[n]) for n in names)
    return table


class ReplaceMachineBuilder:
    """A byte-rewriting machine for a code point mapping.

    Start states have 256-entry rows, the others 64-entry rows that a
    continuation byte reads 128 to 191 entries after the row start. A state's
    replacement bytes live in the rows just after it (at the byte's column);
    a mapping that no short exit can express goes through a remap record.

    Layout: the start state at 0 with its replacement row at 256, and its
    variant at 512 (row at 768), entered after an ASCII byte, which hands a
    second ASCII byte back to the caller's word-at-a-time loop.
    """

    SHIFT = 6
    START = 0
    AFTER_ASCII = 512
    START_SIZE = 1024

    def __init__(self, mapping):
        self.mapping = mapping
        self.encoded = {cp: utf8(cp) for cp in mapping}
        self.prefixes = set()
        for b in self.encoded.values():
            for k in range(1, len(b)):
                self.prefixes.add(b[:k])
        self.table = bytearray(self.START_SIZE)
        # Row starts past the start states tell the other states apart.
        self.next_state = self.START_SIZE >> self.SHIFT
        self.remaps = []      # (delete, add bytes)
        self.remap_index = {}
        self.skip = {}
        self.nodes = {}

    def alloc(self, count):
        s = self.next_state
        self.next_state += count
        if self.next_state > FIRST_EXIT:
            raise SystemExit("too many states for one-byte entries")
        end = ((self.next_state + 2) << self.SHIFT) + 256
        if len(self.table) < end:
            self.table.extend(bytes(end - len(self.table)))
        return s

    def put(self, state, byte, value):
        self.table[(state << self.SHIFT) + byte] = value

    def skip_state(self, remaining):
        """Passes `remaining` continuation bytes through unchanged."""
        if remaining not in self.skip:
            nxt = 0 if remaining == 1 else self.skip_state(remaining - 1)
            s = self.alloc(1)
            for c in range(0x80, 0xC0):
                self.put(s, c, nxt)
            self.skip[remaining] = s
        return self.skip[remaining]

    def remap(self, delete, add):
        key = (delete, add)
        if key not in self.remap_index:
            self.remap_index[key] = len(self.remaps)
            self.remaps.append(key)
        return self.remap_index[key]

    def exit_for(self, src, dst):
        """(exit code, replacement-row values) for one multi-byte character."""
        n, m = len(src), len(dst)
        if n == m:
            first_diff = next(i for i in range(n) if src[i] != dst[i])
            k = n - first_diff
            if k <= 3:
                return EXIT_REPLACE_1 + k - 1, [dst[n - 1 - i] for i in range(k)]
        elif n == 2 and m == 1:
            return EXIT_REPLACE_21, [dst[0]]
        elif n == 3 and m == 1:
            return EXIT_REPLACE_31, [dst[0]]
        elif n == 3 and m == 2:
            return EXIT_REPLACE_32, [dst[1], dst[0]]
        index = self.remap(n, dst)
        if index < 256:
            return EXIT_REPLACE_OFFSET_1, [index]
        return EXIT_REPLACE_OFFSET_2, [index & 0xFF, index >> 8]

    def node(self, prefix, remaining):
        """The state after reading prefix, with `remaining` bytes still to come."""
        if prefix not in self.prefixes:
            return self.skip_state(remaining)
        if prefix not in self.nodes:
            self.nodes[prefix] = self.new_node(prefix, remaining)
        return self.nodes[prefix]

    def new_node(self, prefix, remaining):
        if remaining > 1:
            s = self.alloc(1)
            for c in range(0x80, 0xC0):
                self.put(s, c, self.node(prefix + bytes([c]), remaining - 1))
            return s
        exits = {}
        for c in range(0x80, 0xC0):
            src = prefix + bytes([c])
            try:
                cp = ord(src.decode("utf-8"))
            except UnicodeDecodeError:
                continue
            if cp in self.mapping:
                exits[c] = self.exit_for(src, self.encoded_lower(cp))
        rows = max(len(aux) for _, aux in exits.values())
        s = self.alloc(1 + rows)
        for c in range(0x80, 0xC0):
            if c in exits:
                code, aux = exits[c]
                self.put(s, c, code)
                for i, value in enumerate(aux):
                    self.put(s + 1 + i, c, value)
            else:
                self.put(s, c, 0)
        return s

    def encoded_lower(self, cp):
        return utf8(self.mapping[cp])

    def start_row(self, offset, ascii_other):
        for b in range(256):
            if b < 0x80:
                if b in self.mapping:
                    self.table[offset + b] = EXIT_REPLACE_1_S0
                    self.table[offset + 256 + b] = self.mapping[b]
                else:
                    self.table[offset + b] = ascii_other
                continue
            n = continuation_count(b)
            self.table[offset + b] = EXIT_ILLEGAL if n is None else self.node(bytes([b]), n)

    def build(self):
        self.start_row(self.START, self.AFTER_ASCII >> self.SHIFT)
        self.start_row(self.AFTER_ASCII, EXIT_DO_AGAIN)
        remap_string = bytearray()
        remap_base = []
        for delete, add in self.remaps:
            remap_base.append((delete, len(add), len(remap_string)))
            remap_string += add
        return bytes(self.table), remap_base, bytes(remap_string)


def utf8_tables(ucd):
    """The validating machine and the Unicode 7.0 lower-casing machine."""
    lower = ucd.simple_lower((7, 0))
    valid = validity_machine()
    states, remap_base, remap_string = ReplaceMachineBuilder(lower).build()
    out = [HEADER.format(ucd="%d.%d" % ucd.version)]
    out.append("// Included by unilib.cc only.\n\nnamespace {\n\n")
    out.append("// RFC 3629 UTF-8; an encoded surrogate exits with kExitReject.\n")
    out.append(c_bytes("kUtf8ValidStates", valid))
    out.append(c_bytes("kUtf8ValidFast", fast_state()))
    out.append(machine_record("kUtf8ValidMachine", "kUtf8Valid", 256, len(valid), 0, 8, False))
    out.append("\n// Simple lower-case mapping of Unicode 7.0: %d code points.\n" % len(lower))
    out.append(c_bytes("kToLowerStates", states))
    out.append("const Utf8RemapEntry kToLowerRemapBase[%d] = {\n" % len(remap_base))
    for delete, add, offset in remap_base:
        out.append("    {%d, %d, %d},\n" % (delete, add, offset))
    out.append("};\n")
    out.append(c_bytes("kToLowerRemapString", remap_string))
    out.append(c_bytes("kToLowerFast", fast_state()))
    # The most one replacement may add, as callers size their buffers.
    out.append(machine_record("kToLowerMachine", "kToLower", ReplaceMachineBuilder.START_SIZE,
                              len(states), 12, ReplaceMachineBuilder.SHIFT, True))
    out.append("\n}  // namespace\n")
    return "".join(out)


def lower_pairs_7_0(ucd):
    """The Unicode 7.0 mapping as a plain list, checked against the machine."""
    lower = ucd.simple_lower((7, 0))
    out = [HEADER.format(ucd="%d.%d" % ucd.version)]
    out.append("// {code point, simple lower-case mapping} of Unicode 7.0: %d rows.\n" % len(lower))
    for cp in sorted(lower):
        out.append("{0x%04X, 0x%04X},\n" % (cp, lower[cp]))
    return "".join(out)


def decoder_tables(ucd):
    """The decoder's Unicode 6.0 lower-case and base-letter tables."""
    return ucd_files.decoder_tables(ucd.directory)


# Output path (from the repository root) -> function of the parsed database.
OUTPUTS = [
    ("util/utf8/internal/unilib-tables.inc", utf8_tables),
    ("util/utf8/internal/testdata/lower-7.0.inc", lower_pairs_7_0),
    ("inputmethod/keyboard/decoder/internal/keyboard-tables.cc", decoder_tables),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode",
                        help="directory with UnicodeData.txt and DerivedAge.txt")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="repository root")
    args = parser.parse_args()
    ucd = Ucd(args.ucd)
    for path, make in OUTPUTS:
        full = os.path.join(args.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(make(ucd))
        print("wrote", path, file=sys.stderr)


if __name__ == "__main__":
    main()
