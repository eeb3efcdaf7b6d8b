"""Control tables of the waveshaping curves of modes A and C.

Each table row holds the B-spline coefficients of one curve on a sinh-spaced knot vector, for one
drive (mode A) or one curve gain in dB (mode C). The curves come from parametric models:

A odd   S(x, d) = M(d) * (P(G(d) x) / G(d) + e(d) x (x/X)^k), with
        P(u) = u (1 + |u|^n)^(-1/n) exp(-b (sqrt(u^2 + w^2) - w)),
        a soft clipper (knee sharpness n) whose gain sags with level, so that driven hard it folds
        back. The drive is a gain in dB into the clipper, G(d) = G100 10^(-gamma (100 - d)/20);
        M(d) = M0 (M100/M0)^((d/100)^pM) makes the level up; e(d) = e0 (1 - d/100)^2 is a slight
        expansion of the resting stage (of power k, so that it stays out of the way below 1) that
        fades as the drive takes over.
A even  E(x, d) = -A100 (d/100) T(K(d) x) for x >= 0 (the only side mode A uses), with
        T(u) = tanh(|u|^s)^(p/s): rising as |u|^p from rest (p close to 2), settling at 1 with a
        knee whose sharpness s sets how soon; the knee gain is K(d) = K100 10^(-0.2 (100 - d)/20);
        for x < 0 the same shape is scaled by rho + (1 - rho) exp(-(x/0.5)^2), which keeps the
        curve smooth through 0.
C       C(x, g) = Q(10^(g/20) x): one fixed asymmetric stage driven by the gain g, with
        Q(u) = a ((1 - c) K(v; L1, p) + c K(v; L2, 2)), v = (1 - exp(-beta u))/beta and
        K(v; L, p) = v (1 + |v/L|^p)^(-1/p), L and p taking their + or - value by the sign of v:
        a biased stage (beta bends it at rest) into a clipper with a hard positive and a soft
        negative knee, plus a small soft-limited share that lets the clipped level creep up.

The constants named *_SHAPE (and the depth of the even curve growing in proportion to the drive)
are design choices; the others are solved so that the telling coefficients and curve values in
TARGETS come out exactly. A row is the model interpolated at the Greville sites,
which puts S(0) = 0 exactly on the centre site; the centre coefficient is left out of the table
because the engine recomputes it from its neighbours.
"""

import math

from tablegen import bspline, emit, solve

A_END = 1.9966780682802199
C_END = 2.0026959569639167
POINTS = 82
CENTRE = 41
DRIVE_AXIS = [5.0 * k for k in range(21)]
GAIN_AXIS = [-15.0 + 1.5 * k for k in range(21)]

# Telling coefficients: (drive or gain of the row, coefficient index, value). Point i of the table is coefficient i
# below the centre and i + 1 above it.
TARGETS = {
    # At drive 0 the centre neighbours (+-0.0078) follow from the slope that the values at 0.5 and
    # 1 fix; they are checked, not solved for.
    "odd": [(0, 0, -2.1280), (50, 0, -2.4932), (50, 40, -0.0094), (100, 0, -0.2850), (100, 40, -0.0201)],
    "odd_values": [(0, 0.5, 0.5295), (0, 1.0, 1.0591), (100, 0.1, 0.248), (100, 0.5, 0.431), (100, 1.0, 0.385)],
    "even": [(100, 82, -0.2541), (100, 0, -0.0219), (100, 40, -0.0004)],
    # Settled at -0.254 from 0.5 up.
    "even_values_at_100": [(0.1, -0.079), (0.5, -0.2540)],
    "c": [(-15.0, 0, -0.4654), (-15.0, 82, 0.4559), (15.0, 0, -0.8170), (15.0, 82, 0.5236)],
    "c_values_at_0": [(-1.0, -0.662), (1.0, 0.502)],
    # At +15 dB the two centre neighbours fix the slope and the bend at rest.
    "c_centre_at_15": (-0.0645, 0.0634),
}

EVEN_KNEE_RISE_DB_SHAPE = 0.2        # the even knee gain rises this much per drive step of 1
EVEN_NEGATIVE_WIDTH_SHAPE = 0.5
C_POSITIVE_KNEE_SHAPE = 12.0
C_SOFT_KNEE_SHAPE = 2.0

# Starting points of the solves (nearby values converge to the same solution).
ODD_START = [1.059, 2.7334, 2.3325, 5.71, 0.6234, 2.434, 0.056, 2.419, 0.0064, 6.06]
EVEN_START = [0.2541, 5.71, 0.086, 1.417, 1.927]
C_START = [1.5415, 0.6035, 0.3073, 0.3742, 0.856, 2.554, 0.0715, 2.6]


def odd_curve(params, drive):
    m0, m100, m_power, g100, gamma, n, b, w, e0, e_power = params
    level = m0 * (m100 / m0) ** ((drive / 100.0) ** m_power)
    gain = g100 * 10.0 ** (-gamma * (100.0 - drive) / 20.0)
    expansion = e0 * (1.0 - drive / 100.0) ** 2

    def curve(x):
        u = gain * x
        clipped = u * (1.0 + abs(u) ** n) ** (-1.0 / n)
        sag = math.exp(-b * (math.sqrt(u * u + w * w) - w))
        return level * (clipped * sag / gain + expansion * x * abs(x / A_END) ** e_power)

    return curve


def even_curve(params, drive):
    a100, k100, rho, sharpness, power = params
    depth = a100 * drive / 100.0
    knee = k100 * 10.0 ** (-EVEN_KNEE_RISE_DB_SHAPE * (100.0 - drive) / 20.0)

    def curve(x):
        value = -depth * math.tanh(abs(knee * x) ** sharpness) ** (power / sharpness)
        if x < 0.0:
            value *= rho + (1.0 - rho) * math.exp(-(x / EVEN_NEGATIVE_WIDTH_SHAPE) ** 2)
        return value

    return curve


def _knee(v, level, sharpness):
    return v * (1.0 + abs(v / level) ** sharpness) ** (-1.0 / sharpness)


def c_curve(params, gain_db):
    a, beta, hard_pos, hard_neg, soft_pos, soft_neg, soft_share, neg_sharpness = params
    gain = 10.0 ** (gain_db / 20.0)

    def curve(x):
        v = -math.expm1(-beta * gain * x) / beta
        if v >= 0.0:
            hard = _knee(v, hard_pos, C_POSITIVE_KNEE_SHAPE)
            soft = _knee(v, soft_pos, C_SOFT_KNEE_SHAPE)
        else:
            hard = _knee(v, hard_neg, neg_sharpness)
            soft = _knee(v, soft_neg, C_SOFT_KNEE_SHAPE)
        return a * ((1.0 - soft_share) * hard + soft_share * soft)

    return curve


class CurveFitter:
    """Turns model curves into B-spline coefficients on one sinh knot vector, through the origin."""

    def __init__(self, end):
        self.knots = bspline.sinh_knots(end)
        self.interpolator = bspline.GrevilleInterpolator(self.knots)
        self.centre_site = bspline.coefficient_count(self.knots) // 2

    def coefficients(self, curve):
        values = [curve(x) for x in self.interpolator.sites]
        values[self.centre_site] = 0.0
        return self.interpolator.coefficients(values)

    def value(self, coeffs, x):
        return bspline.evaluate(self.knots, coeffs, x)


def _relative(value, target):
    return (value - target) / abs(target)


def solve_odd(fitter):
    def residuals(params):
        r = []
        for drive, index, target in TARGETS["odd"]:
            c = fitter.coefficients(odd_curve(params, drive))
            r.append(_relative(c[index], target))
        for drive, x, target in TARGETS["odd_values"]:
            c = fitter.coefficients(odd_curve(params, drive))
            r.append(_relative(fitter.value(c, x), target))
        return r

    return solve.solve_exactly(residuals, ODD_START)


def solve_even(fitter):
    def residuals(params):
        c = fitter.coefficients(even_curve(params, 100.0))
        r = [_relative(c[index], target) for _, index, target in TARGETS["even"]]
        r += [_relative(fitter.value(c, x), v) for x, v in TARGETS["even_values_at_100"]]
        return r

    return solve.solve_exactly(residuals, EVEN_START)


def solve_c(fitter):
    below, above = TARGETS["c_centre_at_15"]

    def residuals(params):
        r = []
        for gain_db, index, target in TARGETS["c"]:
            c = fitter.coefficients(c_curve(params, gain_db))
            r.append(_relative(c[index], target))
        c = fitter.coefficients(c_curve(params, 15.0))
        r.append(_relative(c[CENTRE + 1] - c[CENTRE - 1], above - below))
        r.append(_relative(c[CENTRE + 1] + c[CENTRE - 1], above + below))
        c = fitter.coefficients(c_curve(params, 0.0))
        r += [_relative(fitter.value(c, x), v) for x, v in TARGETS["c_values_at_0"]]
        return r

    return solve.solve_exactly(residuals, C_START)


def control_row(coeffs, odd=False):
    """The 82 stored points of one row; an odd curve is made exactly point-symmetric."""
    if odd:
        last = len(coeffs) - 1
        coeffs = [0.5 * (coeffs[j] - coeffs[last - j]) for j in range(len(coeffs))]
    return coeffs[:CENTRE] + coeffs[CENTRE + 1:]


def build_tables():
    a_fitter = CurveFitter(A_END)
    c_fitter = CurveFitter(C_END)
    odd = solve_odd(a_fitter)
    even = solve_even(a_fitter)
    c = solve_c(c_fitter)
    return {
        "modeADriveAxis": DRIVE_AXIS,
        "modeAKnots": a_fitter.knots,
        "modeAOddControl": [v for d in DRIVE_AXIS
                            for v in control_row(a_fitter.coefficients(odd_curve(odd, d)), True)],
        "modeAEvenControl": [v for d in DRIVE_AXIS
                             for v in control_row(a_fitter.coefficients(even_curve(even, d)))],
        "modeCGainAxis": GAIN_AXIS,
        "modeCKnots": c_fitter.knots,
        "modeCControl": [v for g in GAIN_AXIS
                         for v in control_row(c_fitter.coefficients(c_curve(c, g)))],
    }, {"A odd": odd, "A even": even, "C": c}


HEADER = "engine/core/tables/CurveTables.h"
SOURCE = "engine/core/tables/CurveTables.cpp"

_SIZES = {
    "modeADriveAxis": "CurveSource::axisSize",
    "modeAKnots": "CurveSource::knotCount",
    "modeAOddControl": "CurveSource::axisSize * CurveSource::pointCount",
    "modeAEvenControl": "CurveSource::axisSize * CurveSource::pointCount",
    "modeCGainAxis": "CurveSource::axisSize",
    "modeCKnots": "CurveSource::knotCount",
    "modeCControl": "CurveSource::axisSize * CurveSource::pointCount",
}

_COMMENTS = {
    "modeADriveAxis": "Drive of each row of the mode A tables.",
    "modeAKnots": f"Knots of the mode A curves: sinh spacing, ends at +-{A_END!r}.",
    "modeAOddControl": "Mode A odd: 82 points per drive row (point-symmetric).",
    "modeAEvenControl": "Mode A even: 82 points per drive row (only x >= 0 is ever used).",
    "modeCGainAxis": "Curve gain in dB of each row of the mode C table.",
    "modeCKnots": f"Knots of the mode C curve: sinh spacing, ends at +-{C_END!r}.",
    "modeCControl": "Mode C: 82 points per gain row.",
}


def _header():
    lines = [emit.provenance_line("curves"), "#pragma once\n\n",
             '#include "engine/core/curves/TransferCurve.h"\n\n',
             "namespace karvelon::tables\n{\n\n"]
    for name, size in _SIZES.items():
        lines.append(f"// {_COMMENTS[name]}\n")
        lines.append(f"extern const double {name}[{size}];\n")
    lines.append("\n")
    lines.append("inline constexpr CurveSource modeAOddCurveSource { modeADriveAxis, modeAKnots, "
                 "modeAOddControl };\n")
    lines.append("inline constexpr CurveSource modeAEvenCurveSource { modeADriveAxis, modeAKnots, "
                 "modeAEvenControl };\n")
    lines.append("inline constexpr CurveSource modeCCurveSource { modeCGainAxis, modeCKnots, "
                 "modeCControl };\n")
    lines.append("\n} // namespace karvelon::tables\n")
    return "".join(lines)


def _source(tables):
    parts = [emit.provenance_line("curves"), '#include "engine/core/tables/CurveTables.h"\n\n',
             "namespace karvelon::tables\n{\n\n"]
    for name, size in _SIZES.items():
        values = tables[name]
        if name.endswith("Control"):
            axis = DRIVE_AXIS if name.startswith("modeA") else GAIN_AXIS
            unit = "drive" if name.startswith("modeA") else "gain dB"
            labels = [f"{unit} {emit.number(v)}" for v in axis]
            parts.append(emit.array_definition(name, values, size, row_length=POINTS,
                                               row_labels=labels))
        else:
            parts.append(emit.array_definition(name, values, size))
        parts.append("\n")
    parts.append("} // namespace karvelon::tables\n")
    return "".join(parts)


def generated_files():
    tables, _ = build_tables()
    expected = {"modeADriveAxis": 21, "modeAKnots": 87, "modeCGainAxis": 21, "modeCKnots": 87}
    for name, values in tables.items():
        assert len(values) == expected.get(name, 21 * POINTS), name
        assert all(math.isfinite(v) for v in values), name
    return {HEADER: _header(), SOURCE: _source(tables)}
