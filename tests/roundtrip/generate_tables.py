#!/usr/bin/env python3
"""Tables as a generator writes them, from a fixed seed: every notation the
program reads, operators of every pair of precedence levels, constants of
every width, shift counts in and out of range, strings, escapes, and labels in
the first column, some named like the assembler's directives.

    generate_tables.py FOLDER COUNT [SEED]

writes FOLDER/N.asm for N in 1..COUNT (labels unique among them all, so
that they can be assembled together), and FOLDER/N.tags: one line per line
of the table that the program may refuse though gpasm reads it without a
word (a TITLE in the first column, arithmetic on a name whose byte a 16-bit
int may not give), as "LINE why".
"""
import random
import sys

BINARY = ["*", "/", "%", "+", "-", "<<", ">>", "<", "<=", ">", ">=", "==", "!=", "&", "^", "|", "&&", "||"]
UNARY = ["-", "~", "!"]
BYTE_OPERATORS = ["HIGH", "LOW", "UPPER"]
CONSTANTS = ["0x3C", "0x80", "0x0F", "0xA5", "7", "0", "1", "2", "H'A5'", "h'3c'", ".200", ".60", ".65536", ".50000",
             "0x1234", "0x123456", "0x7FFFFFFF", "B'1010'", "b'00111100'", "O'74'", "Q'17'", "21q", "74o", "3Ch",
             "0A5h", "D'99'", "A'x'", "'A'", "'\\n'", "'\\0'", "'\\x41'", "'''", "'\\''", "'\\\\'"]
BYTES = [c for c in CONSTANTS if c not in (".65536", ".50000", "0x1234", "0x123456", "0x7FFFFFFF")]
SHIFT_COUNTS = ["1", "4", "8", ".15", ".16", ".31", ".32", ".33", ".1 - .2", "(.1 - .2)"]
NAME = "ROW_TOP"
TITLES = ["title", "TITLE", "stitle", "subtitle", "subtitl"]


def leaf(rng, names):
    if names and rng.random() < 0.2:
        return NAME, True
    return rng.choice(CONSTANTS), False


def primary(text):
    """gpasm's unary operators take a number, a name or parentheses."""
    return text if " " not in text and text[0] not in "-~!" else "(" + text + ")"


def expression(rng, depth, names):
    """An expression and whether a name stands in it."""
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng, names)
    kind = rng.random()
    if kind < 0.12:
        inner, named = expression(rng, depth - 1, names)
        return rng.choice(UNARY) + primary(inner), named
    if kind < 0.2:
        inner, named = expression(rng, depth - 1, False)
        return rng.choice(BYTE_OPERATORS) + " " + primary(inner), named
    if kind < 0.3:
        inner, named = expression(rng, depth - 1, names)
        return "(" + inner + ")", named
    operator = rng.choice(BINARY)
    # The program refuses a comparison with a name (C compilers warn about it): rarely.
    if operator in ("<", "<=", ">", ">=", "==", "!=", "&&", "||") and rng.random() < 0.8:
        names = False
    left, left_named = expression(rng, depth - 1, names)
    if operator in ("<<", ">>") and rng.random() < 0.6:
        right, right_named = rng.choice(SHIFT_COUNTS), False
    else:
        right, right_named = expression(rng, depth - 1, names)
    return left + " " + operator + " " + right, left_named or right_named


def string(rng):
    pieces = ["Hi", ", ", "world", "\\n", "\\r", "\\t", "\\\\", "\\'", "\\\"", "\\x41", "\\0", "'", "AZ az 09",
              "\\012", "\\1", "\\377", "\\0123", "\\xb0", "\\xFF"]
    return '"' + "".join(rng.choice(pieces) for _ in range(rng.randint(1, 4))) + '"'


def row(rng, number, prefix):
    """A data line and, when the program may refuse it, why."""
    values, why = [], None
    for _ in range(rng.randint(1, 3)):
        pick = rng.random()
        if pick < 0.15:
            values.append(string(rng))
        elif pick < 0.35:
            values.append(rng.choice(BYTES))
        else:
            text, named = expression(rng, rng.randint(1, 3), rng.random() < 0.25)
            # Half of them kept within a byte, so that more tables come through whole.
            values.append("(%s) & 0xFF" % text if rng.random() < 0.5 else text)
            if named:
                why = "arithmetic on a name"
    label = ""
    pick = rng.random()
    if pick < 0.012:
        label = rng.choice(TITLES)
        why = "TITLE in the first column"
    elif pick < 0.3:
        label = "%srow%d%s" % (prefix, number, rng.choice(["", ":"]))
    line = "%s%s%s %s" % (label, rng.choice(["\t", "  ", " "]) if label else rng.choice(["\t", "  ", " "]),
                          rng.choice(["db", "DB", "de"]), ", ".join(values))
    if rng.random() < 0.2:
        line += " ; row %d */ done" % number
    return line, why


def table(rng, prefix):
    lines, tags = ["; generated table"], []
    rows = 0
    while rows < 8:
        if rng.random() < 0.08:
            lines.append(rng.choice(["", "; between rows", "%slabel%d:" % (prefix, len(lines)), "\t; comment"]))
            continue
        line, why = row(rng, rows, prefix)
        lines.append(line)
        if why:
            tags.append("%d %s" % (len(lines), why))
        rows += 1
    # The tables are assembled together: END, which would end them all, is
    # left to the hand-written ones.
    if rng.random() < 0.3:
        lines += rng.choice([[""], ["; end of table"], ["", "\t; that was all"]])
    return "\n".join(lines) + "\n", tags


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 23)
    for number in range(1, count + 1):
        text, tags = table(rng, "t%d_" % number)
        with open("%s/%d.asm" % (folder, number), "w") as out:
            out.write(text)
        with open("%s/%d.tags" % (folder, number), "w") as out:
            out.write("".join(tag + "\n" for tag in tags))


main()
