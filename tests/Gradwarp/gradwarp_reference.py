# Independent reference of the gradient-warp polynomials and distortion maps, in float64 with
# numpy. Each line of the fixture file (argv[1]) is one case written by the C++ tests; every
# case is evaluated here directly from the field models (no wedges, no recursions) and
# compared with what the C++ code produced. Prints "checked <n>" when all agree, otherwise
# the failing cases, and exits 1.
import functools
import sys

import numpy as np
from numpy.polynomial import legendre

failures = []


def fail(case, text):
    failures.append('%s: %s' % (case, text))


# --- The term polynomials, in their factored forms --------------------------------------------

def rho2(x, y):
    return x * x + y * y


TERMS = {
    'Hc11': lambda x, y, z: x,
    'Hc21': lambda x, y, z: x * z,
    'Hc31': lambda x, y, z: x * (4 * z**2 - rho2(x, y)),
    'Hc41': lambda x, y, z: x * z * (4 * z**2 - 3 * rho2(x, y)),
    'Hc51': lambda x, y, z: x * (8 * z**4 - 12 * z**2 * rho2(x, y) + rho2(x, y)**2),
    'Hs11': lambda x, y, z: y,
    'Hs21': lambda x, y, z: y * z,
    'Hs31': lambda x, y, z: y * (4 * z**2 - rho2(x, y)),
    'Hs41': lambda x, y, z: y * z * (4 * z**2 - 3 * rho2(x, y)),
    'Hs51': lambda x, y, z: y * (8 * z**4 - 12 * z**2 * rho2(x, y) + rho2(x, y)**2),
    'Hc10': lambda x, y, z: z,
    'Hc20': lambda x, y, z: 2 * z**2 - rho2(x, y),
    'Hc30': lambda x, y, z: z * (2 * z**2 - 3 * rho2(x, y)),
    'Hc40': lambda x, y, z: 8 * z**4 - 24 * z**2 * rho2(x, y) + 3 * rho2(x, y)**2,
    'Hc50': lambda x, y, z: z * (8 * z**4 - 40 * z**2 * rho2(x, y) + 15 * rho2(x, y)**2),
}
# The even factors of the fifth-order polynomial models, in argument order.
FACTORS = [('', lambda x, y, z: 1.0), ('Z2', lambda x, y, z: z**2), ('X2', lambda x, y, z: x**2),
           ('Y2', lambda x, y, z: y**2), ('Z4', lambda x, y, z: z**4),
           ('Z2X2', lambda x, y, z: z**2 * x**2), ('Y2Z2', lambda x, y, z: y**2 * z**2),
           ('X4', lambda x, y, z: x**4), ('Y4', lambda x, y, z: y**4),
           ('X2Y2', lambda x, y, z: x**2 * y**2)]
AXES = {'X': lambda x, y, z: x, 'Y': lambda x, y, z: y, 'Z': lambda x, y, z: z}
for axis, coordinate in AXES.items():
    for suffix, factor in FACTORS:
        TERMS['gw_' + axis + suffix] = (lambda a, f: lambda x, y, z: a(x, y, z) * f(x, y, z))(
            coordinate, factor)
# The two-dimensional generator's names of the x monomials.
for name, same in [('gw_X3', 'gw_XX2'), ('gw_X5', 'gw_XX4'), ('gw_X3Y2', 'gw_XX2Y2'),
                   ('gw_X3Z2', 'gw_XZ2X2')]:
    TERMS[name] = TERMS[same]


def term(name):
    return TERMS[name[:-3] if name.endswith('_3d') else name]


def wedge_value(wedge, p, q, r):
    """The polynomial of a wedge (21 or 56 entries) at (p, q, r), from its layout rule."""
    total = np.zeros_like(p)
    start = 0
    for k in range(6 if len(wedge) == 56 else 1):
        n = 5 - k
        for j in range(n + 1):
            for i in range(n + 1 - j):
                index = start + j * (n + 1) - j * (j - 1) // 2 + i
                total = total + wedge[index] * p**i * q**j * r**k
        start += (n + 1) * (n + 2) // 2
    return total


@functools.lru_cache(maxsize=None)
def monomials(name):
    """The integer monomial coefficients of a term, fitted from its values."""
    exponents = [(a, b, c) for a in range(6) for b in range(6) for c in range(6)
                 if a + b + c <= 5]
    points = np.random.default_rng(1).uniform(-1, 1, (300, 3))
    x, y, z = points.T
    basis = np.stack([x**a * y**b * z**c for a, b, c in exponents], axis=1)
    fitted = np.linalg.lstsq(basis, term(name)(x, y, z) + 0 * x, rcond=None)[0]
    return [(round(k), e) for k, e in zip(fitted, exponents) if abs(k) > 1e-6]


def check_terms(case, tokens):
    kind, name, c = tokens[0], tokens[1], float(tokens[2])
    values = np.array([float(t) for t in tokens[3:]])
    rng = np.random.default_rng(7)
    if kind == 'terms3':
        columns = values[:9].reshape(3, 3)  # the u, v and w columns, each x, y, z
        offset = values[9:12]
        wedge = values[12:]
        u, v, w = (rng.uniform(-3, 3, 200) for _ in range(3))
    else:
        columns = np.vstack([values[:6].reshape(2, 3), np.zeros(3)])  # a, b
        offset = values[6:9]
        wedge = values[9:]
        u, v = (rng.uniform(-3, 3, 200) for _ in range(2))
        w = np.zeros_like(u)
    steps = [u, v, w]
    x, y, z = (offset[a] + sum(columns[s][a] * steps[s] for s in range(3)) for a in range(3))
    # The rounding of a single-precision expansion is relative to the sum of the magnitudes
    # of everything it adds up: the term's monomials with absolute coefficients at the
    # coordinates' magnitude bounds.
    xa, ya, za = (abs(offset[a]) + sum(abs(columns[s][a] * steps[s]) for s in range(3))
                  for a in range(3))
    scale = sum(abs(k) * xa**a * ya**b * za**cz for k, (a, b, cz) in monomials(name))
    expected = c * term(name)(x, y, z)
    actual = wedge_value(wedge, u, v, w)
    error = np.abs(actual - expected)
    tolerance = 32 * 2.0**-24 * abs(c) * scale
    if not np.all(error <= tolerance):
        worst = np.argmax(error / tolerance)
        fail(case, '%s deviates by %g where %g is allowed' % (name, error[worst], tolerance[worst]))


# --- The distortion maps ----------------------------------------------------------------------

D = [1, 3, 1.5, 2.5, 1.875, 2.625, 0.4375, 0.5625, 0.3515625, 0.4296875]
M = [1, 2, 2, 8, 8, 16, 16, 128, 128, 256]


def solid_tesseral(n, x, y, z):
    """r^(n-1) P_n'(z / r), a polynomial in z and r^2: x times it is r^n P_n^1 cos(phi)."""
    coefficients = legendre.leg2poly(legendre.legder([0] * n + [1]))
    r2 = x * x + y * y + z * z
    return sum(a * z**k * r2**((n - 1 - k) // 2) for k, a in enumerate(coefficients)
               if (n - 1 - k) % 2 == 0 and a != 0)


def solid_zonal(n, x, y, z):
    """r^n P_n(z / r), a polynomial in z and r^2."""
    coefficients = legendre.leg2poly([0] * n + [1])
    r2 = x * x + y * y + z * z
    return sum(a * z**k * r2**((n - k) // 2) for k, a in enumerate(coefficients)
               if (n - k) % 2 == 0 and a != 0)


def recursive_field(record, x, y, z):
    """The encoded position (Bx, By, Bz) of the recursive functor's model, orders 1 to 10."""
    sx, sy, sz = record['X'], record['Y'], record['Z']
    bx = (1 + sx[0]) * x
    by = (1 + sy[0]) * y
    bz = (1 + sz[0]) * z
    for n in range(2, 11):
        bx = bx + sx[n - 1] / D[n - 1] * x * solid_tesseral(n, x, y, z)
        by = by + sy[n - 1] / D[n - 1] * y * solid_tesseral(n, x, y, z)
        bz = bz + sz[n - 1] * M[n - 1] * solid_zonal(n, x, y, z)
    return bx, by, bz


def expanded_error(record, legacy, x, y, z, delta):
    """The field error (Ex, Ey, Ez) of the expanded functor's models, from the term tables."""
    kind = record['type']
    sx, sy, sz = record['X'], record['Y'], record['Z']
    zero = np.zeros_like(x)
    if kind in (1, 4):
        orders = [1, 3, 5] if legacy else [1, 2, 3, 4, 5]
        yz = y + (delta if kind == 4 else 0.0)
        ex = sum(sx[n - 1] * TERMS['Hc%d1' % n](x, y, z) for n in orders) + zero
        ey = sum(sy[n - 1] * TERMS['Hs%d1' % n](x, y, z) for n in orders) + zero
        ez = sum(sz[n - 1] * TERMS['Hc%d0' % n](x, yz, z) for n in orders) + zero
        return ex, ey, ez
    if kind == 2:
        ex = x * sum(s * f(x, y, z) for s, (_, f) in zip(sx, FACTORS))
        ey = y * sum(s * f(x, y, z) for s, (_, f) in zip(sy, FACTORS))
        ez = z * sum(s * f(x, y, z) for s, (_, f) in zip(sz, FACTORS))
        return ex, ey, ez
    return zero, zero, zero


def length(v):
    return np.sqrt(np.dot(v, v))


def expanded_maps(c, xs, ys):
    legacy = c['access'] == 1
    nx, ny, nz, s = c['nx'], c['ny'], c['nz'], c['slice']
    fs, ps, ss = c['scales']
    ul, ur, ll = c['first']
    last_ul = c['last'][0]
    cm = 0.1
    f_step = (ur - ul) * cm / (nx - 1)
    p_step = (ll - ul) * cm / (ny - 1)
    s_step = (last_ul - ul) * cm / (nz - 1 if nz > 1 else 1)
    units, lengths = [], []
    for step, scale in ((f_step, fs), (p_step, ps), (s_step, ss)):
        size = length(step)
        size = size if size != 0 else 1.0
        units.append(step / size)
        lengths.append(size * scale)
    delta = c['record']['DELTA']
    if p_step[1] + f_step[1] < 0:
        delta = -delta

    def projected(x, y, r):
        position = ul * cm + np.multiply.outer(x, f_step) + np.multiply.outer(y, p_step) + \
            np.multiply.outer(r, s_step)
        e = expanded_error(c['record'], legacy, position[..., 0], position[..., 1],
                           position[..., 2], delta)
        return [sum(u[a] * e[a] for a in range(3)) / size for u, size in zip(units, lengths)]

    h = 1e-3
    # The legacy model holds only the first slice's plane: it does not depend on the slice.
    sz_ = np.full_like(xs, 0.0 if legacy else s)
    ef, ep, es = projected(xs, ys, sz_)
    dfx = (projected(xs + h, ys, sz_)[0] - projected(xs - h, ys, sz_)[0]) / (2 * h)
    dpy = (projected(xs, ys + h, sz_)[1] - projected(xs, ys - h, sz_)[1]) / (2 * h)
    if legacy:
        offset = 1.00048828125
        xmap = ef + xs / fs + (1 - 1 / fs) * nx / 2 + offset
        ymap = ep + ys / ps + (1 - 1 / ps) * ny / 2 + offset
        zmap = projected(xs, np.zeros_like(ys), sz_)[2]
        weight = (1 / ps + dpy) * (1 / fs + dfx)
    else:
        shift = c['shift']
        x_shift = nx / (length(ur - ul) * fs) * shift[0]
        y_shift = -shift[1] * (ny / (length(ll - ul) * ps))
        xmap = ef + xs / fs + (1 - 1 / fs) * nx / 2 - x_shift
        ymap = ep + ys / ps + (1 - 1 / ps) * ny / 2 - y_shift
        zmap = es + s
        dss = (projected(xs, ys, sz_ + h)[2] - projected(xs, ys, sz_ - h)[2]) / (2 * h)
        weight = (1 + dss) * (1 / ps + dpy) * (1 / fs + dfx)
    return xmap, ymap, zmap, weight


def recursive_maps(c, xs, ys):
    nx, ny, nz, k = c['nx'], c['ny'], c['nz'], c['slice']
    fs, ps, ss = c['scales']
    record = c['record']
    if record['type'] == 3:
        one = np.ones_like(xs)
        return xs, ys, k * one, one
    ul, ur, ll = [p * 0.1 for p in c['first']]
    last_ul = c['last'][0] * 0.1
    rows, spacings = [], []
    for delta, divisor in ((ur - ul, nx - 1), (ll - ul, ny - 1),
                           (last_ul - ul, nz - 1 if nz > 1 else 1)):
        step = delta / divisor
        size = length(step)
        size = size if size != 0 else 1.0
        rows.append(step / size)
        spacings.append(size)
    centre = 0.5 * (ur - ul + ll + last_ul)
    offset = 0.0
    if record['type'] == 4:
        offset = record['DELTA']
        if (ur - ul)[1] / (nx - 1) + (ll - ul)[1] / (ny - 1) < 0:
            offset = -offset
    ci, cj, ck = nx // 2, ny // 2, nz // 2
    u = (xs - ci) * spacings[0]
    v = (ys - cj) * spacings[1]
    w = (k - ck) * spacings[2] if c['access'] == 5721 else 0.0 * xs
    position = centre + np.multiply.outer(u, rows[0]) + np.multiply.outer(v, rows[1]) + \
        np.multiply.outer(w, rows[2])
    X, Y, Z = position[..., 0], position[..., 1] + offset, position[..., 2]
    b = recursive_field(record, X, Y, Z)
    h = 1e-4
    gx = 1 / fs - 1 + (recursive_field(record, X + h, Y, Z)[0] -
                       recursive_field(record, X - h, Y, Z)[0]) / (2 * h)
    gy = 1 / ps - 1 + (recursive_field(record, X, Y + h, Z)[1] -
                       recursive_field(record, X, Y - h, Z)[1]) / (2 * h)
    gz = 1 / ss - 1 + (recursive_field(record, X, Y, Z + h)[2] -
                       recursive_field(record, X, Y, Z - h)[2]) / (2 * h)
    d = [b[a] - centre[a] for a in range(3)]
    shift = c['shift']
    x_shift = nx / (length(ur - ul) * 10 * fs) * shift[0]
    y_shift = -shift[1] * ny / (length(ll - ul) * 10 * ps)
    factors = [1 / (spacings[0] * fs), 1 / (spacings[1] * ps), 1 / (spacings[2] * ss)]
    xmap = ci + sum(d[a] * rows[0][a] for a in range(3)) * factors[0] - x_shift
    ymap = cj + sum(d[a] * rows[1][a] for a in range(3)) * factors[1] - y_shift
    zmap = ck + sum(d[a] * rows[2][a] for a in range(3)) * factors[2]
    weight = gx * gy * gz
    if c['access'] == 9283:
        dx = np.diff(xmap, axis=0, prepend=np.nan)
        dx[0] = dx[1]
        dy = np.diff(ymap, axis=1, prepend=np.nan)
        dy[:, 0] = dy[:, 1]
        weight = dx * dy
    return xmap, ymap, zmap, weight


def check_maps(case, tokens):
    # maps <functor> <access> <nx> <ny> <nz> <slice> <fs> <ps> <ss> <shift 3> <first 9>
    # <last 9> <record 32> <tolerance location> <tolerance weight> <4 maps, x fastest>
    functor = tokens[1]
    numbers = [float(t) for t in tokens[2:]]
    access, nx, ny, nz, s = (int(v) for v in numbers[:5])
    values = numbers[5:]
    c = {'access': access, 'nx': nx, 'ny': ny, 'nz': nz, 'slice': s, 'scales': values[0:3],
         'shift': np.array(values[3:6])}
    c['first'] = [np.array(values[6 + 3 * i:9 + 3 * i]) for i in range(3)]
    c['last'] = [np.array(values[15 + 3 * i:18 + 3 * i]) for i in range(3)]
    words = values[24:56]
    c['record'] = {'type': int(words[0]), 'X': words[1:11], 'Y': words[11:21], 'Z': words[21:31],
                   'DELTA': words[31]}
    location_tolerance, weight_tolerance = values[56:58]
    maps = np.array(values[58:]).reshape(4, ny, nx).transpose(0, 2, 1)
    xs, ys = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float), indexing='ij')
    expected = (expanded_maps if functor == 'expanded' else recursive_maps)(c, xs, ys)
    for name, actual, reference, tolerance in zip(
            ('x', 'y', 'z', 'weight'), maps, expected,
            (location_tolerance, location_tolerance, location_tolerance, weight_tolerance)):
        error = np.abs(actual - reference)
        worst = np.unravel_index(np.argmax(error), error.shape)
        if not np.all(error <= tolerance):
            fail(case, '%s map deviates by %g at %s: %r instead of %r (tolerance %g)' %
                 (name, error[worst], worst, actual[worst], reference[worst], tolerance))


count = 0
with open(sys.argv[1]) as fixture:
    for number, line in enumerate(fixture, 1):
        tokens = line.split()
        if not tokens:
            continue
        case = 'line %d (%s %s)' % (number, tokens[0], tokens[1])
        if tokens[0].startswith('terms'):
            check_terms(case, tokens)
        else:
            check_maps(case, tokens)
        count += 1

if failures:
    print('\n'.join(failures))
    sys.exit(1)
print('checked %d' % count)
