"""Cubic B-splines in plain Python floats.

Everything here uses only the math module so that the generated tables are the same bytes on every
run; numpy's vectorised transcendental functions may round differently from one CPU to the next.
"""

import math

DEGREE = 3


def sinh_knots(end, count=87, centre=43, step=0.1, spread=4.0):
    """Clamped knot vector dense near 0: t[k] = end*sinh(step*(k - centre))/sinh(spread).

    The four end knots on each side are exactly -end and +end.
    """
    last = count - 1 - DEGREE
    knots = [0.0] * count
    scale = math.sinh(spread)
    for k in range(DEGREE, last + 1):
        knots[k] = end * math.sinh(step * (k - centre)) / scale
    for k in range(DEGREE + 1):
        knots[k] = -end
        knots[count - 1 - k] = end
    return knots


def coefficient_count(knots):
    return len(knots) - DEGREE - 1


def find_interval(knots, x):
    """Interval a with knots[a] <= x < knots[a+1], limited to the usable range [3, n-1]."""
    lo = DEGREE
    hi = coefficient_count(knots) - 1
    if x >= knots[hi + 1]:
        return hi
    if x < knots[lo]:
        return lo
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if knots[mid] <= x:
            lo = mid
        else:
            hi = mid
    return lo if x < knots[lo + 1] else hi


def basis(knots, a, x):
    """The four basis functions B[a-3] ... B[a] that are non-zero on interval a, at x."""
    values = [1.0]
    left = [0.0] * (DEGREE + 1)
    right = [0.0] * (DEGREE + 1)
    for j in range(1, DEGREE + 1):
        left[j] = x - knots[a + 1 - j]
        right[j] = knots[a + j] - x
        saved = 0.0
        extended = []
        for r in range(j):
            share = values[r] / (right[r + 1] + left[j - r])
            extended.append(saved + right[r + 1] * share)
            saved = left[j - r] * share
        extended.append(saved)
        values = extended
    return values


def evaluate(knots, coeffs, x):
    """de Boor's algorithm on the interval of x (the end pieces continue beyond the ends)."""
    a = find_interval(knots, x)
    d = [coeffs[a - DEGREE + j] for j in range(DEGREE + 1)]
    for r in range(1, DEGREE + 1):
        for j in range(DEGREE, r - 1, -1):
            lo = knots[j + a - DEGREE]
            span = knots[j + 1 + a - r] - lo
            alpha = (x - lo) / span if span != 0.0 else 0.0
            d[j] = (1.0 - alpha) * d[j - 1] + alpha * d[j]
    return d[DEGREE]


def greville_sites(knots):
    n = coefficient_count(knots)
    return [(knots[j + 1] + knots[j + 2] + knots[j + 3]) / 3.0 for j in range(n)]


class GrevilleInterpolator:
    """Interpolation at the Greville sites: one square banded system per knot vector.

    The collocation matrix is totally positive, so elimination without pivoting is stable; it is
    factored once and reused for every curve on the same knots.
    """

    def __init__(self, knots):
        self.knots = list(knots)
        self.sites = greville_sites(knots)
        n = len(self.sites)
        self.rows = []
        for i, x in enumerate(self.sites):
            a = find_interval(knots, x)
            row = {a - DEGREE + j: v for j, v in enumerate(basis(knots, a, x)) if v != 0.0}
            self.rows.append(row)
        self.lower = [dict() for _ in range(n)]
        upper = [dict(row) for row in self.rows]
        for k in range(n):
            pivot = upper[k][k]
            for i in range(k + 1, n):
                if k not in upper[i]:
                    continue
                factor = upper[i].pop(k) / pivot
                self.lower[i][k] = factor
                for col, v in upper[k].items():
                    if col > k:
                        upper[i][col] = upper[i].get(col, 0.0) - factor * v
        self.upper = upper

    def coefficients(self, values):
        n = len(values)
        y = list(values)
        for i in range(n):
            for k, factor in sorted(self.lower[i].items()):
                y[i] -= factor * y[k]
        c = [0.0] * n
        for i in range(n - 1, -1, -1):
            total = y[i]
            for col, v in self.upper[i].items():
                if col > i:
                    total -= v * c[col]
            c[i] = total / self.upper[i][i]
        return c

    def fit(self, function):
        return self.coefficients([function(x) for x in self.sites])
