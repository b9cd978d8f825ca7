"""Reference for the image plane of the image series writer, computed with numpy from the
corner points of each case, in double precision, and compared with what the writer gave.

Each line of the case file holds: UL, UR, LR (x y z each), pixel size x and y, scan centre,
field of view, entry code, position code, rotation, transpose, raw rotate, raw transpose,
frequency direction, then the writer's orientation text, position text, slice location and
plane letter. Prints every mismatch and, last, "checked N cases"; exits 1 on a mismatch.

The rules are written here in their own form: sign vectors and 3 x 3 matrices for the patient
positions, and the recomputed normals as text triples. For head-first supine the position is
also checked against the physical top-left pixel centre in DICOM patient coordinates.
"""
import sys

import numpy as np

HF, FF = 1, 2
SUPINE, PRONE, LEFT, RIGHT = 1, 2, 4, 8

# (entry, position): (signs of freq, signs of phase)
SIGNS = {
    (HF, SUPINE): ((-1, -1, 1), (-1, -1, 1)),
    (HF, PRONE): ((1, 1, 1), (1, 1, 1)),
    (FF, SUPINE): ((1, -1, -1), (1, -1, -1)),
    (FF, PRONE): ((-1, 1, -1), (-1, 1, -1)),
    (HF, RIGHT): ((-1, -1, 1), (-1, 1, 1)),
    (HF, LEFT): ((1, -1, 1), (-1, -1, 1)),
    (FF, RIGHT): ((1, 1, 1), (1, 1, 1)),
    (FF, LEFT): ((1, 1, 1), (1, 1, 1)),
}

# LPS = M @ (a, b, h)
LPS = {
    (HF, SUPINE): [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    (HF, PRONE): [[-1, 0, 0], [0, -1, 0], [0, 0, 1]],
    (HF, LEFT): [[0, 1, 0], [-1, 0, 0], [0, 0, 1]],
    (HF, RIGHT): [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
    (FF, SUPINE): [[-1, 0, 0], [0, 1, 0], [0, 0, -1]],
    (FF, PRONE): [[1, 0, 0], [0, -1, 0], [0, 0, -1]],
    (FF, LEFT): [[0, 1, 0], [1, 0, 0], [0, 0, -1]],
    (FF, RIGHT): [[0, -1, 0], [-1, 0, 0], [0, 0, -1]],
}

COLUMN = "col"
OTHER = "other"
ANY = None

# Decubitus rows, tried in order: (entry, position, encoding, (rotation, transpose), row, column)
DECUBITUS = [
    (HF, RIGHT, COLUMN, (1001, 2001), "Q1 Q0 Q2", "P1 P0 P2"),
    (HF, RIGHT, COLUMN, (1005, 2002), "-Q1 Q0 Q2", "-P1 P0 P2"),
    (HF, RIGHT, COLUMN, ANY, "P1 P0 P2", "Q1 Q0 Q2"),
    (HF, RIGHT, OTHER, (1005, 2001), "-P1 P0 P2", "Q1 Q0 Q2"),
    (HF, RIGHT, OTHER, ANY, "-Q1 Q0 Q2", "-P1 P0 P2"),
    (HF, LEFT, COLUMN, (1001, 2001), "Q1 Q0 Q2", "P1 P0 P2"),
    (HF, LEFT, COLUMN, (1005, 2002), "Q1 Q0 Q2", "P1 -P0 P2"),
    (HF, LEFT, COLUMN, ANY, "P1 P0 P2", "Q1 Q0 Q2"),
    (HF, LEFT, OTHER, (1003, 2001), "P1 P0 P2", "Q1 Q0 Q2"),
    (HF, LEFT, OTHER, (1005, 2002), "Q1 Q0 Q2", "P1 -P0 P2"),
    (HF, LEFT, OTHER, ANY, "Q1 Q0 Q2", "P1 P0 P2"),
    (FF, RIGHT, COLUMN, (1001, 2001), "-Q1 Q0 -Q2", "P1 P0 -P2"),
    (FF, RIGHT, COLUMN, (1005, 2002), "Q1 Q0 -Q2", "-P1 P0 -P2"),
    (FF, RIGHT, COLUMN, ANY, "P1 P0 P2", "Q1 Q0 -Q2"),
    (FF, RIGHT, OTHER, (1005, 2001), "-P1 P0 -P2", "Q1 Q0 -Q2"),
    (FF, RIGHT, OTHER, ANY, "Q1 Q0 Q2", "P1 P0 -P2"),
    (FF, LEFT, COLUMN, (1001, 2001), "-Q1 -Q0 -Q2", "-P1 -P0 -P2"),
    (FF, LEFT, COLUMN, (1005, 2002), "-Q1 -Q0 -Q2", "-P1 -P0 -P2"),
    (FF, LEFT, COLUMN, ANY, "-P1 -P0 P2", "-Q1 -Q0 -Q2"),
    (FF, LEFT, OTHER, (1003, 2001), "-P1 -P0 -P2", "-Q1 -Q0 -Q2"),
    (FF, LEFT, OTHER, ANY, "-Q1 -Q0 Q2", "-P1 -P0 -P2"),
]


def triple(text, p, q):
    out = []
    for term in text.split():
        sign = -1.0 if term.startswith("-") else 1.0
        name = term.lstrip("-")
        out.append(sign * {"P": p, "Q": q}[name[0]][int(name[1])])
    return np.array(out)


def normals(p, q, entry, position, encoding, turn):
    if position in (SUPINE, PRONE):
        return (p, q) if encoding == COLUMN else (q, p)
    for e, pos, enc, pair, row, column in DECUBITUS:
        if (e, pos, enc) == (entry, position, encoding) and pair in (ANY, turn):
            return triple(row, p, q), triple(column, p, q)
    raise AssertionError("no row")


def expected(case):
    ul, ur, lr = case["ul"], case["ur"], case["lr"]
    key = (case["entry"], case["position"])
    known = key in SIGNS
    row = np.zeros(3)
    column = np.zeros(3)
    if known:
        d_r, d_c = ur - ul, lr - ur
        fs, ps = SIGNS[key]
        freq = np.array(fs) * d_r / np.linalg.norm(d_r)
        phase = np.array(ps) * d_c / np.linalg.norm(d_c)
        row, column = freq, phase
        rotate, transpose = case["raw_rotate"], case["raw_transpose"]
        if 0 <= rotate <= 3:
            frequency_first = (rotate % 2 == 1) != (transpose != 0)
            p, q = (freq, phase) if frequency_first else (phase, freq)
            encoding = COLUMN if case["freq_dir"] in (1, 3) else OTHER
            row, column = normals(p, q, case["entry"], case["position"], encoding,
                                  (case["rotation"], case["transpose"]))
    n = np.abs(np.cross(row, column))
    letter = "S" if n[2] > max(n[0], n[1]) else ("A" if n[1] > n[0] else "R")

    s = case["scancent"]
    ul_shifted = ul - np.array([0.0, 0.0, s])
    r = np.array([ul[0] - ur[0], ul[1] - ur[1], ur[2] - ul[2]])
    c = np.array([ur[0] - lr[0], ur[1] - lr[1], lr[2] - ur[2]])
    r, c = r / np.linalg.norm(r), c / np.linalg.norm(c)
    corner = np.zeros(3)
    centre = np.zeros(3)
    if known:
        m = np.array(LPS[key], dtype=float)

        def point(w):
            return m @ np.array([w[0] - ul_shifted[0], w[1] - ul_shifted[1], w[2] + ul_shifted[2]])

        corner = point(0.5 * (r * case["px"] + c * case["py"]))
        centre = point(0.5 * (r + c) * case["fov"])
        if key == (HF, SUPINE):
            # Physically: the upper-left corner in DICOM coordinates, moved half a pixel along
            # the row and the column.
            lps = np.array([-1.0, -1.0, 1.0])
            physical = lps * ul_shifted + lps * (0.5 * case["px"] * (ur - ul) / np.linalg.norm(ur - ul)
                                                 + 0.5 * case["py"] * (lr - ur) / np.linalg.norm(lr - ur))
            assert np.allclose(physical, corner, atol=1e-9), (physical, corner)
    location = 0.0
    if letter == "R":
        location = -centre[0]
        letter = "R" if location > 0 else "L"
    elif letter == "A":
        location = -centre[1]
        letter = "A" if location > 0 else "P"
    else:
        location = centre[2]
        letter = "S" if location > 0 else "I"
    return np.concatenate([row, column]), corner, location, letter


def main():
    mismatches = 0
    count = 0
    with open(sys.argv[1]) as cases:
        for number, line in enumerate(cases, 1):
            f = line.split()
            v = [float(x) for x in f[:13]]
            ints = [int(x) for x in f[13:20]]
            case = {
                "ul": np.array(v[0:3]), "ur": np.array(v[3:6]), "lr": np.array(v[6:9]),
                "px": v[9], "py": v[10], "scancent": v[11], "fov": v[12],
                "entry": ints[0], "position": ints[1], "rotation": ints[2],
                "transpose": ints[3], "raw_rotate": ints[4], "raw_transpose": ints[5],
                "freq_dir": ints[6],
            }
            orientation = np.array([float(x) for x in f[20].split("\\")])
            position = np.array([float(x) for x in f[21].split("\\")])
            location = float(f[22])
            letter = f[23]
            want_orientation, want_position, want_location, want_letter = expected(case)
            good = (len(orientation) == 6 and len(position) == 3
                    and np.allclose(orientation, want_orientation, rtol=0, atol=2e-6)
                    and np.allclose(position, want_position, rtol=1e-5, atol=2e-4)
                    and abs(location - want_location) <= 2e-4 + 1e-5 * abs(want_location)
                    and letter == want_letter)
            if not good:
                mismatches += 1
                print("case %d (%s): got %s %s %s %s, expected %s %s %.6f %s" % (
                    number, " ".join(f[13:20]), f[20], f[21], f[22], letter,
                    np.array2string(want_orientation, precision=6),
                    np.array2string(want_position, precision=4), want_location, want_letter))
            count += 1
    print("checked %d cases" % count)
    sys.exit(1 if mismatches else 0)


main()
