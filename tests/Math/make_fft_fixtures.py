#!/usr/bin/python3
"""Writes the reference values of the Fourier-transform tests with numpy.

Run from anywhere with /usr/bin/python3; it rewrites FftLineCases.txt and FftArrayCases.txt
next to itself. Inputs are small multiples of 1/8 (exact in single precision); outputs are
written with 17 significant digits.

Line cases (transformer of length n, input line of length S, output line of length L):
    case <op> <forward|inverse> <n> <S> <L>
    in <re im ...>                          S values
    weights <w ...> | weights <re im ...>   S values (weighted-real / weighted-complex only)
    out <re im ...>                         L values; unwritten elements hold SENTINEL
    end
Array cases (rank, extents, transformed dimension or -1 for all):
    case <forward|inverse> <rank> <dims...> <dim>
    in / out <re im ...>                    dimension 0 runs fastest
    end
No transform is normalised: the inverse is numpy's ifft times the number of points.
"""
import os

import numpy as np

SENTINEL = complex(-999.25, 999.5)
HERE = os.path.dirname(os.path.abspath(__file__))


def values(count, seed):
    k = np.arange(count)
    re = ((k * 7 + seed * 13) % 17 - 8) / 4.0
    im = ((k * 11 + seed * 5) % 19 - 9) / 8.0
    return re + 1j * im


def real_weights(count, seed):
    k = np.arange(count)
    return ((k * 5 + seed) % 9 - 4) / 2.0 + 0.125


def complex_weights(count, seed):
    k = np.arange(count)
    return ((k * 3 + seed) % 7 - 3) / 2.0 + 1j * (((k * 5 + 2 * seed) % 11 - 5) / 4.0)


def transform(x, direction, axes=None):
    if direction == "forward":
        return np.fft.fftn(x, axes=axes)
    points = np.prod([x.shape[a] for a in (axes if axes is not None else range(x.ndim))])
    return np.fft.ifftn(x, axes=axes) * points


def centred_in(x, n):
    s = len(x)
    buf = np.zeros(n, dtype=complex)
    if s < n:
        buf[(n - s) // 2:(n - s) // 2 + s] = x
    else:
        buf[:] = x[(s - n) // 2:(s - n) // 2 + n]
    return buf


def centred_out(y, length):
    n = len(y)
    out = np.full(length, SENTINEL, dtype=complex)
    if length < n:
        out[:] = y[(n - length) // 2:(n - length) // 2 + length]
    else:
        out[(length - n) // 2:(length - n) // 2 + n] = y
    return out


def shifted_in(x, n):
    # Pad or crop around the centre at the longer length, shifting there by floor(len / 2).
    s = len(x)
    if s <= n:
        return np.fft.fftshift(centred_in(x, n))
    return np.fft.fftshift(x)[(s - n) // 2:(s - n) // 2 + n]


def shifted_out(y, length):
    # Shift by ceil(len / 2) at the longer length; padding positions are not written.
    n = len(y)
    if length <= n:
        return np.fft.ifftshift(y)[(n - length) // 2:(n - length) // 2 + length]
    written = np.zeros(length, dtype=bool)
    placed = np.zeros(length, dtype=complex)
    placed[(length - n) // 2:(length - n) // 2 + n] = y
    written[(length - n) // 2:(length - n) // 2 + n] = True
    placed = np.fft.ifftshift(placed)
    written = np.fft.ifftshift(written)
    return np.where(written, placed, SENTINEL)


def fmt(z):
    z = np.asarray(z).ravel()
    if np.iscomplexobj(z):
        return " ".join("%.17g %.17g" % (v.real, v.imag) for v in z)
    return " ".join("%.17g" % v for v in z)


def line_cases():
    lines = []
    seed = 0
    for n in (7, 8):
        pairs = [(n, n), (n - 3, n), (n + 3, n), (n, n - 3), (n, n + 3), (n - 2, n + 3),
                 (n + 2, n - 3)]
        for s, length in pairs:
            for direction in ("forward", "inverse"):
                for op in ("plain", "weighted-real", "weighted-complex", "shift"):
                    seed += 1
                    x = values(s, seed)
                    weights = None
                    if op == "weighted-real":
                        weights = real_weights(s, seed)
                    elif op == "weighted-complex":
                        weights = complex_weights(s, seed)
                    if op == "shift":
                        out = shifted_out(transform(shifted_in(x, n), direction), length)
                    else:
                        w = weights if weights is not None else np.ones(s)
                        out = centred_out(transform(centred_in(x * w, n), direction), length)
                    lines.append("case %s %s %d %d %d" % (op, direction, n, s, length))
                    lines.append("in " + fmt(x))
                    if weights is not None:
                        lines.append("weights " + fmt(weights))
                    lines.append("out " + fmt(out))
                    lines.append("end")
    return lines


def array_cases():
    lines = []
    seed = 100
    for dims in ((7,), (8,), (2, 2), (5, 4), (4, 3), (2, 3, 4)):
        for dim in [-1] + list(range(len(dims))):
            for direction in ("forward", "inverse"):
                seed += 1
                x = values(int(np.prod(dims)), seed).reshape(dims, order="F")
                axes = None if dim < 0 else [dim]
                y = transform(x, direction, axes)
                lines.append("case %s %d %s %d" % (direction, len(dims),
                                                    " ".join(str(d) for d in dims), dim))
                lines.append("in " + fmt(x.ravel(order="F")))
                lines.append("out " + fmt(y.ravel(order="F")))
                lines.append("end")
    return lines


def write(name, lines):
    header = "# Reference values written by make_fft_fixtures.py (numpy %s); do not edit.\n" % (
        np.__version__)
    with open(os.path.join(HERE, name), "w") as f:
        f.write(header)
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write("FftLineCases.txt", line_cases())
    write("FftArrayCases.txt", array_cases())
