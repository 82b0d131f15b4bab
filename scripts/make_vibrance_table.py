#!/usr/bin/python3
"""Writes data/filters/vibrance_table.inc, the vibrance filter's table of 24 brightness rows by 24 hue
columns of (reference saturation, strength) pairs.

Only a few entries are measured (the ANCHORS below, which must come out unchanged); the rest is tuning
data interpolated from them and frozen in the committed file. Rows are filled across hue first: each
anchor row is a cyclic monotone cubic (Fritsch-Carlson) through its measured columns and a few designed
control points; then every column is a monotone cubic down the rows 1, 3, 12 and 23. A monotone cubic
never overshoots its knots, so every value stays between the measured extremes. Row 0 stays neutral.

Run it from anywhere with the system python3 (standard library only); it rewrites the table and
prints a summary. Re-running it on an unchanged script gives the same file byte for byte.
"""
import os
import sys

ROWS = 24
COLS = 24
NEUTRAL = (32768, 0)  # ln 0.5 / ln 0.5 = 1 and no strength: the darkest colours stay as they are
REF_RANGE = (16844, 49217)
STRENGTH_RANGE = (0, 21545)

# Measured entries: row -> {column: (reference, strength)}.
ANCHORS = {
    3: {0: (49217, 4515), 1: (49217, 4524), 2: (16844, 4950), 3: (32110, 6002), 4: (32899, 7821),
        5: (32899, 7777), 12: (32899, 7913)},
    12: {0: (41321, 11703), 1: (41058, 11809), 2: (41058, 11809), 3: (21055, 15523), 4: (28951, 17481),
         5: (28951, 17468), 20: (28951, 17272), 23: (33162, 12337)},
    23: {0: (42374, 9544), 1: (42374, 9620), 2: (42374, 9620), 3: (38163, 10768), 4: (37900, 11793),
         23: (40005, 9886)},
}
ROW1_REFERENCE = 16844
ROW1_STRENGTHS = (1543, 1589)

# Designed control points where a row has long unmeasured stretches: mid-hue plateaus that keep the
# reference of their measured neighbours, and the table's strongest entry (the top of the strength
# range) in the mid-tones at mid-hue, where a saturation boost is least likely to clip.
DESIGNED = {
    3: {20: (32899, 7650)},
    12: {12: (28951, 21545)},
    23: {12: (37900, 12100), 20: (37900, 11650)},
}
KNOT_ROWS = (1, 3, 12, 23)


def pchip_slopes(xs, ys):
    """Fritsch-Carlson slopes: zero at local extrema, harmonic means elsewhere, so no overshoot."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0] = d[0] if n > 1 else 0.0
    m[-1] = d[-1] if n > 1 else 0.0
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    if n > 1 and d[0] * m[0] <= 0:
        m[0] = 0.0
    if n > 1 and d[-1] * m[-1] <= 0:
        m[-1] = 0.0
    return m


def pchip(xs, ys, x):
    m = pchip_slopes(xs, ys)
    for i in range(len(xs) - 1):
        if xs[i] <= x <= xs[i + 1]:
            h = xs[i + 1] - xs[i]
            t = (x - xs[i]) / h
            h00 = (1 + 2 * t) * (1 - t) ** 2
            h10 = t * (1 - t) ** 2
            h01 = t * t * (3 - 2 * t)
            h11 = t * t * (t - 1)
            return h00 * ys[i] + h10 * h * m[i] + h01 * ys[i + 1] + h11 * h * m[i + 1]
    raise ValueError("x outside the knots")


def round_half_up(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def fill_row_across_hue(points):
    """A full row from control columns, wrapping from column 23 back to 0."""
    cols = sorted(points)
    # Two turns of knots on either side keep the slopes at the seam those of a closed circle.
    xs, refs, strengths = [], [], []
    for turn in (-1, 0, 1):
        for c in cols:
            xs.append(c + turn * COLS)
            refs.append(points[c][0])
            strengths.append(points[c][1])
    row = []
    for c in range(COLS):
        if c in points:
            row.append(points[c])
        else:
            row.append((round_half_up(pchip(xs, refs, c)), round_half_up(pchip(xs, strengths, c))))
    return row


def build():
    table = [[None] * COLS for _ in range(ROWS)]
    table[0] = [NEUTRAL] * COLS
    # Row 1: one reference everywhere; the strength rises from the ends of the hue circle to its middle.
    import math
    low, high = ROW1_STRENGTHS
    table[1] = [(ROW1_REFERENCE, round_half_up(low + (high - low) * math.sin(math.pi * c / COLS) ** 2))
                for c in range(COLS)]
    for r in (3, 12, 23):
        points = dict(ANCHORS[r])
        points.update(DESIGNED.get(r, {}))
        table[r] = fill_row_across_hue(points)
    for c in range(COLS):
        refs = [table[r][c][0] for r in KNOT_ROWS]
        strengths = [table[r][c][1] for r in KNOT_ROWS]
        for r in range(2, ROWS):
            if r in KNOT_ROWS:
                continue
            table[r][c] = (round_half_up(pchip(KNOT_ROWS, refs, r)),
                           round_half_up(pchip(KNOT_ROWS, strengths, r)))
    return table


def check(table):
    for r, cols in ANCHORS.items():
        for c, pair in cols.items():
            assert table[r][c] == pair, (r, c, table[r][c], pair)
    assert all(p == NEUTRAL for p in table[0])
    assert all(p[0] == ROW1_REFERENCE for p in table[1])
    assert min(p[1] for p in table[1]) == ROW1_STRENGTHS[0]
    assert max(p[1] for p in table[1]) == ROW1_STRENGTHS[1]
    rest = [p for row in table[1:] for p in row]
    assert min(p[0] for p in rest) == REF_RANGE[0] and max(p[0] for p in rest) == REF_RANGE[1]
    assert min(p[1] for p in rest) >= STRENGTH_RANGE[0] and max(p[1] for p in rest) == STRENGTH_RANGE[1]
    ends = (0, 1, 2, 21, 22, 23)
    for r in range(1, ROWS):
        end_ref = sum(table[r][c][0] for c in ends) / len(ends)
        mid_ref = sum(table[r][c][0] for c in range(3, 21)) / 18
        end_str = sum(table[r][c][1] for c in ends) / len(ends)
        mid_str = sum(table[r][c][1] for c in range(3, 21)) / 18
        assert end_ref >= mid_ref and end_str < mid_str, (r, end_ref, mid_ref, end_str, mid_str)


def write(table, path):
    lines = [
        "// Vibrance table: 24 brightness rows (dark to light) by 24 hue columns of",
        "// {reference saturation (1/65536), strength} pairs, row after row.",
        "// Generated by scripts/make_vibrance_table.py; edit the script, not this file.",
    ]
    for r, row in enumerate(table):
        lines.append("// row %d" % r)
        for start in range(0, COLS, 6):
            lines.append("    " + " ".join("%d, %d," % p for p in row[start:start + 6]))
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "data", "filters", "vibrance_table.inc")
    table = build()
    check(table)
    write(table, path)
    strengths = [p[1] for row in table for p in row]
    refs = [p[0] for row in table[1:] for p in row]
    print("wrote %s: references %d-%d, strengths %d-%d" % (path, min(refs), max(refs), min(strengths),
                                                             max(strengths)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
