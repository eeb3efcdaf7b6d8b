"""The bilinear transform of analog filter rows, done in exact fractions.

Rows are (n2, n1, n0, d2, d1, d0) of H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0) and
(b0, b1, b2, a0, a1, a2) of the digital section. K = 2 fs, no pre-warping, as the engine does at
rates that have no table of their own; results are normalised to a0 = 1 and, where floats are
wanted, rounded once.
"""

from fractions import Fraction


def bilinear_exact(row, sample_rate):
    """Digital row of the second-order analog row at K = 2 fs, exact, with a0 = 1."""
    n2, n1, n0, d2, d1, d0 = (Fraction(v) for v in row)
    k = 2 * Fraction(sample_rate)
    kk = k * k
    den = d2 * kk + d1 * k + d0
    return [(n2 * kk + n1 * k + n0) / den, (2 * n0 - 2 * n2 * kk) / den, (n2 * kk - n1 * k + n0) / den,
            Fraction(1), (2 * d0 - 2 * d2 * kk) / den, (d2 * kk - d1 * k + d0) / den]


def bilinear(row, sample_rate):
    """The same, each value rounded once to a float."""
    return [float(v) for v in bilinear_exact(row, sample_rate)]


def inverse_bilinear_exact(row, sample_rate):
    """The second-order analog row whose bilinear image at sample_rate is the digital row."""
    b0, b1, b2, a0, a1, a2 = (Fraction(v) for v in row)
    k = 2 * Fraction(sample_rate)
    return [b0 - b1 + b2, 2 * k * (b0 - b2), k * k * (b0 + b1 + b2),
            a0 - a1 + a2, 2 * k * (a0 - a2), k * k * (a0 + a1 + a2)]
