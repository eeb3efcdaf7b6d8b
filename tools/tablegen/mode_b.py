"""Fitted data of the mode B bias model: filters per sample rate, correction FIRs, the bias curve
and the output-gain table.

Pre-filter  five second-order sections. Rows 1 and 5 are the 48 kHz reference rows: a gentle
            high shelf, and a 1.19 kHz first-order high-pass with a pole-zero pair near 0.46 Hz.
            Rows 2 to 4 complete the cascade towards the target D(s) = HP2(s) Bell(s): a
            second-order high-pass (fc, Q) and a peaking bell (f0, G, Q = BELL_Q_SHAPE) solved so
            that D is -13 dB at 10 Hz, -1.5 dB at 30 Hz and peaks at +1.4 dB at 100 Hz.
              row 2  HP2(s) (s + w5)/s: the high-pass, its zero at w5 undoing row 5's pole;
              row 3  the bell;
              row 4  g (s + wz)/(s + wp), a first-order shelf fitted so that the 48 kHz cascade
                     follows D from 20 Hz to 20 kHz (it takes out what row 1 tilts).
Post-filter the two 48 kHz reference rows: a second-order high-pass near 1.6 Hz and a first-order
            one near 0.72 Hz.
Other rates every 48 kHz row is mapped back to H(s) by the inverse bilinear transform
            (K = 96000) and forward again with K = 2 fs, both exactly in rationals and rounded once,
            so the 48 kHz rows come out bit for bit and a0 = 1 everywhere.
Correction  the 48 kHz taps are the reference. At every other rate, taps 0 ... L-1 are the least
            squares fit that makes the rate's pre-filter times its FIR follow the 48 kHz chain
            (pre-filter times its FIR) from 20 Hz to min(20 kHz, 0.45 fs), pulled towards the
            identity with a weight that grows along the taps: near-identities without bulk delay.
Bias curve  f(x) = S (1 - w) L k(v/L; n) + S w M (2/pi) atan(pi v/(2 M)) with v = expm1(b x)/b,
            k(u; n) = u (1 + |u|^n)^(-1/n) and S = 2.1904 the slope at 0: an expanding input bend
            (b) into a hard knee (L, n) with a small share (w) of a slow limiter (M) that lets the
            saturated level creep up. Each side has its own b, L, n, w, M, solved so that the side
            passes exactly through its five reference values; both sides leave 0 with value 0 and
            slope S. The stored cubics are the Hermite interpolants of f and f' on 193 knots
            1.8 sinh(5 j/96)/sinh(5), j = -96 ... 96: C1, monotone, dense near 0.
Output gain the 29 reference points, as given.

Only the math module and exact rationals are used, so every run writes the same bytes.
"""

import cmath
import math
from fractions import Fraction

from tablegen import bilinear as shared_bilinear
from tablegen import emit, solve

HEADER = "engine/core/tables/ModeBTables.h"
SOURCE = "engine/core/tables/ModeBTables.cpp"

SAMPLE_RATES = [44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0]
BASE_RATE = 48000.0
BASE_INDEX = SAMPLE_RATES.index(BASE_RATE)
PRE_SECTIONS = 5
POST_SECTIONS = 2
MAX_TAPS = 40
CORRECTION_LENGTHS = [15, 7, 21, 22, 34, 36]

# 48 kHz reference rows (b0, b1, b2, a0, a1, a2).
PRE_ROW_1 = [0.9746800567006099, -0.5267334524567173, -0.13023274239038887,
             1.0, -0.5414854447570338, -0.11382040446695647]
PRE_ROW_5 = [0.9278174317542531, -1.8555793866396901, 0.927761954885437,
             1.0, -1.8555749515799327, 0.8555838216994477]
POST_ROWS = [[0.999853147917564, -1.999706295835128, 0.999853147917564,
              1.0, -1.9997062840286746, 0.9997063076415809],
             [0.99995268294833, -0.99995268294833, 0.0, 1.0, -0.9999053658966598, 0.0]]
CORRECTION_48K = [1.0000939720548634, -0.00015034559838180743, -1.0173525819175705e-06,
                  0.00010031097639255022, -0.00015660327914071367, 0.00012297001300473986,
                  -6.146097791026956e-05]

# Pre-filter target: (frequency in Hz, gain in dB); the last one is also the peak.
TARGET_POINTS = [(10.0, -13.0), (30.0, -1.5), (100.0, 1.4)]
BELL_Q_SHAPE = 1.0
TARGET_START = [20.2, 0.624, 98.2, 1.51]            # fc, Q, f0, G (dB)
SHELF_START = [2000.0, 1900.0, 1.01]                # fz, fp (Hz), g
SHELF_FIT_BAND = (20.0, 20000.0, 200)
CORRECTION_BAND_LOW = 20.0
CORRECTION_POINTS = 300
CORRECTION_WEIGHT = 1e-3                            # identity pull of tap 0, per band point
CORRECTION_TAPER = 4.0                              # the pull doubles by tap 4, grows as k^2

# Bias curve.
CURVE_END = 1.8
CURVE_KNOTS = 193
CURVE_CENTRE = 96
CURVE_SPREAD = 5.0
CURVE_SLOPE = 2.1904
CURVE_POINTS = {
    "positive": [(0.01, 0.0221), (0.1, 0.2113), (0.5, 0.2884), (1.0, 0.2942), (1.8, 0.2964)],
    "negative": [(-0.01, -0.0217), (-0.1, -0.1835), (-0.5, -0.2684), (-1.0, -0.2782),
                 (-1.8, -0.2825)],
}
# b, L, n, w, M of each side (nearby values converge to the same solution).
CURVE_START = {"positive": [1.785, 0.127, 3.6, 0.0114, 0.88],
               "negative": [1.87, 0.1158, 3.83, 0.0371, 1.53]}

OUTPUT_GAIN_DRIVES = [0.0, 5.0, 10.0, 13.0, 15.0, 20.0, 25.0, 30.0, 35.0, 37.0, 40.0, 42.0, 45.0,
                      50.0, 55.0, 60.0, 63.0, 65.0, 67.0, 69.0, 70.0, 75.0, 80.0, 85.0, 87.0, 90.0,
                      95.0, 99.0, 100.0]
OUTPUT_GAINS = [8.737841801930164, 7.676556599703783, 6.744148941327805, 6.240112147210164,
                5.925117440276787, 5.205443567190047, 4.573179672245807, 4.0177068024697125,
                3.5296939808821164, 3.351515542806061, 3.1009626828237233, 2.9444255764840412,
                2.724303959293844, 2.3933950557882695, 2.13005096534077, 1.8926891667210577,
                1.7631680323826535, 1.6817803323783207, 1.6041514530909426, 1.5301053711873551,
                1.4943711866870593, 1.3278475656860451, 1.179876747867855, 1.0483942041940482,
                1.0, 0.9315643294398392, 0.8277531483224199, 0.7530971061278405,
                0.7355242084287262]


# ---------------------------------------------------------------------------------------------
# Filters

def inverse_bilinear(row, sample_rate):
    """Exact analog row (n2, n1, n0, d2, d1, d0) whose bilinear image at sample_rate is row.

    A first-order row (b2 = a2 = 0) stays first-order (n2 = d2 = 0).
    """
    b0, b1, b2, a0, a1, a2 = (Fraction(v) for v in row)
    k = 2 * Fraction(sample_rate)
    if b2 == 0 and a2 == 0:
        return [Fraction(0), b0 - b1, k * (b0 + b1), Fraction(0), a0 - a1, k * (a0 + a1)]
    return shared_bilinear.inverse_bilinear_exact(row, sample_rate)


def bilinear(analog, sample_rate):
    """Digital row (b0, b1, b2, 1, a1, a2): K = 2 fs, no pre-warping, exact, rounded once."""
    n2, n1, n0, d2, d1, d0 = (Fraction(v) for v in analog)
    k = 2 * Fraction(sample_rate)
    if n2 == 0 and d2 == 0:
        # First order stays first order: the second-order formula would add a pole and a zero
        # at z = -1, a cancellation on the unit circle.
        den = d1 * k + d0
        exact = [n1 * k + n0, n0 - n1 * k, Fraction(0), den, d0 - d1 * k, Fraction(0)]
        return [float(v / den) for v in exact]
    return shared_bilinear.bilinear(analog, sample_rate)


def analog_response(row, hz):
    s = 2j * math.pi * hz
    return (row[0] * s * s + row[1] * s + row[2]) / (row[3] * s * s + row[4] * s + row[5])


def digital_response(row, hz, sample_rate):
    z1 = cmath.exp(-2j * math.pi * hz / sample_rate)
    return (row[0] + z1 * (row[1] + z1 * row[2])) / (row[3] + z1 * (row[4] + z1 * row[5]))


def cascade_response(rows, hz, sample_rate):
    h = 1.0 + 0.0j
    for row in rows:
        h *= digital_response(row, hz, sample_rate)
    return h


def db(h):
    return 20.0 * math.log10(abs(h))


def log_grid(low, high, count):
    return [low * (high / low) ** (i / (count - 1)) for i in range(count)]


def high_pass_row(fc, q):
    w = 2.0 * math.pi * fc
    return [1.0, 0.0, 0.0, 1.0, w / q, w * w]


def bell_row(f0, gain_db, q):
    w = 2.0 * math.pi * f0
    a = 10.0 ** (gain_db / 40.0)
    return [1.0, a * w / q, w * w, 1.0, w / (a * q), w * w]


def target_db(params, hz):
    fc, q, f0, gain_db = params
    return db(analog_response(high_pass_row(fc, q), hz)
              * analog_response(bell_row(f0, gain_db, BELL_Q_SHAPE), hz))


def solve_target():
    """fc, Q, f0, G of D: through the target points, with its peak at the last one."""
    peak_hz = TARGET_POINTS[-1][0]

    def residuals(params):
        r = [target_db(params, hz) - value for hz, value in TARGET_POINTS]
        step = 1e-3
        r.append((target_db(params, peak_hz * (1.0 + step))
                  - target_db(params, peak_hz * (1.0 - step))) / (2.0 * step))
        return r

    return solve.solve_exactly(residuals, TARGET_START)


def row_5_pole():
    """The pole of row 5's analog image that sets its 1.19 kHz corner, in rad/s."""
    n2, n1, n0, d2, d1, d0 = (float(v) for v in inverse_bilinear(PRE_ROW_5, BASE_RATE))
    big = -(d1 + math.sqrt(d1 * d1 - 4.0 * d2 * d0)) / (2.0 * d2)
    return -big


def pre_filter_analog(target, shelf):
    """Analog rows of the five sections; rows 1 and 5 exactly as their 48 kHz images."""
    fc, q, f0, gain_db = target
    fz, fp, g = shelf
    w5 = row_5_pole()
    hp = high_pass_row(fc, q)
    row_2 = [1.0, w5, 0.0] + hp[3:]
    row_3 = bell_row(f0, gain_db, BELL_Q_SHAPE)
    row_4 = [0.0, g, g * 2.0 * math.pi * fz, 0.0, 1.0, 2.0 * math.pi * fp]
    return [inverse_bilinear(PRE_ROW_1, BASE_RATE), row_2, row_3, row_4,
            inverse_bilinear(PRE_ROW_5, BASE_RATE)]


def solve_shelf(target):
    grid = log_grid(*SHELF_FIT_BAND)
    wanted = [target_db(target, hz) for hz in grid]

    def residuals(shelf):
        analog = pre_filter_analog(target, shelf)
        rows = [PRE_ROW_1] + [float_bilinear(row, BASE_RATE) for row in analog[1:4]] + [PRE_ROW_5]
        return [db(cascade_response(rows, hz, BASE_RATE)) - w for hz, w in zip(grid, wanted)]

    shelf, _ = solve.least_squares(residuals, SHELF_START)
    return shelf


def float_bilinear(analog, sample_rate):
    """The bilinear transform in floats, for the fit's inner loop."""
    n2, n1, n0, d2, d1, d0 = (float(v) for v in analog)
    k = 2.0 * sample_rate
    if n2 == 0.0 and d2 == 0.0:
        den = d1 * k + d0
        return [(n1 * k + n0) / den, (n0 - n1 * k) / den, 0.0, 1.0, (d0 - d1 * k) / den, 0.0]
    kk = k * k
    den = d2 * kk + d1 * k + d0
    return [(n2 * kk + n1 * k + n0) / den, (2 * n0 - 2 * n2 * kk) / den,
            (n2 * kk - n1 * k + n0) / den, 1.0, (2 * d0 - 2 * d2 * kk) / den,
            (d2 * kk - d1 * k + d0) / den]


def per_rate_rows(analog_rows):
    return [[bilinear(row, fs) for row in analog_rows] for fs in SAMPLE_RATES]


# ---------------------------------------------------------------------------------------------
# Correction FIRs

def fir_response(taps, hz, sample_rate):
    z1 = cmath.exp(-2j * math.pi * hz / sample_rate)
    h = 0.0j
    for tap in reversed(taps):
        h = h * z1 + tap
    return h


def cholesky_solve(matrix, rhs):
    n = len(rhs)
    lower = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = matrix[i][j] - sum(lower[i][k] * lower[j][k] for k in range(j))
            lower[i][j] = math.sqrt(s) if i == j else s / lower[j][j]
    y = [0.0] * n
    for i in range(n):
        y[i] = (rhs[i] - sum(lower[i][k] * y[k] for k in range(i))) / lower[i][i]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        x[i] = (y[i] - sum(lower[k][i] * x[k] for k in range(i + 1, n))) / lower[i][i]
    return x


def correction_band_top(sample_rate):
    return min(20000.0, 0.45 * sample_rate)


def fit_correction(pre_rows, sample_rate, length, reference):
    """Taps c minimising sum |H(f) C(f) - R(f)|^2 + sum_k lambda_k (c_k - [k = 0])^2."""
    grid = log_grid(CORRECTION_BAND_LOW, correction_band_top(sample_rate), CORRECTION_POINTS)
    toeplitz = [0.0] * length
    rhs = [0.0] * length
    for hz in grid:
        h = cascade_response(pre_rows, hz, sample_rate)
        omega = 2.0 * math.pi * hz / sample_rate
        power = abs(h) ** 2
        cross = h.conjugate() * reference(hz)
        for m in range(length):
            rotation = cmath.exp(1j * omega * m)
            toeplitz[m] += power * rotation.real
            rhs[m] += (cross * rotation).real
    matrix = [[toeplitz[abs(j - k)] for k in range(length)] for j in range(length)]
    for k in range(length):
        pull = CORRECTION_WEIGHT * len(grid) * (1.0 + (k / CORRECTION_TAPER) ** 2)
        matrix[k][k] += pull
        if k == 0:
            rhs[k] += pull
    return cholesky_solve(matrix, rhs)


def correction_taps(pre_rows_per_rate):
    base_rows = pre_rows_per_rate[BASE_INDEX]

    def reference(hz):
        return (cascade_response(base_rows, hz, BASE_RATE)
                * fir_response(CORRECTION_48K, hz, BASE_RATE))

    tables = []
    for fs, rows, length in zip(SAMPLE_RATES, pre_rows_per_rate, CORRECTION_LENGTHS):
        taps = list(CORRECTION_48K) if fs == BASE_RATE else fit_correction(rows, fs, length,
                                                                            reference)
        assert len(taps) == length
        tables.append(taps + [0.0] * (MAX_TAPS - length))
    return tables


# ---------------------------------------------------------------------------------------------
# Bias curve

def curve_side(params):
    """f and f' of one side's model."""
    b, level, sharpness, share, limit = params

    def value_and_slope(x):
        grow = math.exp(b * x)
        v = math.expm1(b * x) / b
        u = v / level
        base = 1.0 + abs(u) ** sharpness
        knee = level * u * base ** (-1.0 / sharpness)
        knee_slope = base ** (-1.0 / sharpness - 1.0)
        a = math.pi * v / (2.0 * limit)
        creep = limit * (2.0 / math.pi) * math.atan(a)
        creep_slope = 1.0 / (1.0 + a * a)
        value = CURVE_SLOPE * ((1.0 - share) * knee + share * creep)
        slope = CURVE_SLOPE * grow * ((1.0 - share) * knee_slope + share * creep_slope)
        return value, slope

    return value_and_slope


def solve_curve_side(side):
    points = CURVE_POINTS[side]

    def residuals(params):
        f = curve_side(params)
        return [f(x)[0] - y for x, y in points]

    return solve.solve_exactly(residuals, CURVE_START[side], tolerance=1e-15)


def curve_knots():
    scale = math.sinh(CURVE_SPREAD)
    half = [CURVE_END * math.sinh(CURVE_SPREAD * j / CURVE_CENTRE) / scale
            for j in range(1, CURVE_CENTRE)] + [CURVE_END]
    return [-v for v in reversed(half)] + [0.0] + half


def curve_cubics(knots, sides):
    """Hermite cubics of f on every knot interval, highest power first."""
    samples = [sides["negative" if x < 0.0 else "positive"](x) for x in knots]
    cubics = []
    for i in range(len(knots) - 1):
        h = knots[i + 1] - knots[i]
        (y0, m0), (y1, m1) = samples[i], samples[i + 1]
        secant = (y1 - y0) / h
        c2 = (3.0 * secant - 2.0 * m0 - m1) / h
        c3 = (m0 + m1 - 2.0 * secant) / (h * h)
        cubics += [c3, c2, m0, y0]
    return cubics


def evaluate_cubic(knots, cubics, x):
    i = max(j for j in range(len(knots) - 1) if knots[j] <= x) if x < knots[-1] else len(knots) - 2
    c3, c2, c1, c0 = cubics[4 * i:4 * i + 4]
    d = x - knots[i]
    return ((c3 * d + c2) * d + c1) * d + c0


def check_curve(knots, cubics):
    for side, points in CURVE_POINTS.items():
        for x, y in points:
            assert abs(evaluate_cubic(knots, cubics, x) - y) < 5e-7, (side, x)
    for i in range(len(knots) - 1):
        c3, c2, c1, _ = cubics[4 * i:4 * i + 4]
        h = knots[i + 1] - knots[i]
        # The slope 3 c3 d^2 + 2 c2 d + c1 stays positive over [0, h].
        candidates = [0.0, h]
        if c3 != 0.0 and 0.0 < -c2 / (3.0 * c3) < h:
            candidates.append(-c2 / (3.0 * c3))
        assert min(3.0 * c3 * d * d + 2.0 * c2 * d + c1 for d in candidates) > 0.0, i


# ---------------------------------------------------------------------------------------------
# Tables

def build_tables():
    target = solve_target()
    shelf = solve_shelf(target)
    pre = per_rate_rows(pre_filter_analog(target, shelf))
    assert pre[BASE_INDEX][0] == PRE_ROW_1 and pre[BASE_INDEX][4] == PRE_ROW_5
    post = per_rate_rows([inverse_bilinear(row, BASE_RATE) for row in POST_ROWS])
    assert post[BASE_INDEX] == POST_ROWS
    sides = {side: curve_side(solve_curve_side(side)) for side in CURVE_POINTS}
    knots = curve_knots()
    cubics = curve_cubics(knots, sides)
    check_curve(knots, cubics)
    return {
        "modeBSampleRates": SAMPLE_RATES,
        "modeBPreFilter": pre,
        "modeBPostFilter": post,
        "modeBCorrectionLengths": CORRECTION_LENGTHS,
        "modeBCorrectionTaps": correction_taps(pre),
        "biasCurveKnots": knots,
        "biasCurveCubics": cubics,
        "modeBOutputGainDrives": OUTPUT_GAIN_DRIVES,
        "modeBOutputGains": OUTPUT_GAINS,
    }


def _header():
    return "".join([
        emit.provenance_line("mode_b"), "#pragma once\n\n",
        "#include <cstdint>\n\n",
        "namespace karvelon::tables\n{\n\n",
        "// Mode B bias model. Filter rows are (b0, b1, b2, a0, a1, a2) with a0 = 1; each rate's\n"
        "// set is the 48 kHz set carried over by the bilinear transform (K = 2 fs, no\n"
        "// pre-warping).\n",
        "inline constexpr int modeBRateCount = 6;\n",
        "inline constexpr int modeBPreSections = 5;\n",
        "inline constexpr int modeBPostSections = 2;\n",
        "inline constexpr int modeBMaxCorrectionTaps = 40;\n",
        "inline constexpr int biasCurveKnotCount = 193;\n",
        "inline constexpr int modeBOutputGainCount = 29;\n\n",
        "// The sample rates of the per-rate sets, in the order of their first index.\n",
        "extern const double modeBSampleRates[modeBRateCount];\n",
        "// High-pass in front of the curve: -13 dB at 10 Hz, +1.4 dB around 100 Hz, flat from\n"
        "// 300 Hz.\n",
        "extern const double modeBPreFilter[modeBRateCount][modeBPreSections][6];\n",
        "// Two very low high-passes after the curve (-0.12 dB at 10 Hz).\n",
        "extern const double modeBPostFilter[modeBRateCount][modeBPostSections][6];\n",
        "// Taps in use of each rate's correction FIR.\n",
        "extern const uint64_t modeBCorrectionLengths[modeBRateCount];\n",
        "// Correction FIR after the pre-filter: a near-identity without bulk delay; zeros past\n"
        "// its length.\n",
        "extern const double modeBCorrectionTaps[modeBRateCount][modeBMaxCorrectionTaps];\n",
        "// Knots of the bias curve on [-1.8, 1.8], dense near 0.\n",
        "extern const double biasCurveKnots[biasCurveKnotCount];\n",
        "// One cubic per knot interval in d = x - knot, highest power first (c3, c2, c1, c0).\n",
        "extern const double biasCurveCubics[(biasCurveKnotCount - 1) * 4];\n",
        "// Drive of each output gain.\n",
        "extern const double modeBOutputGainDrives[modeBOutputGainCount];\n",
        "// Linear output gain at each drive (Normal sensitivity), read through the natural\n"
        "// logarithm.\n",
        "extern const double modeBOutputGains[modeBOutputGainCount];\n",
        "\n} // namespace karvelon::tables\n",
    ])


def _row_text(row):
    return "{ " + ", ".join(emit.number(v) for v in row) + " }"


def _rate_rows(name, dims, per_rate):
    lines = [f"const double {name}{dims} = {{"]
    for fs, rows in zip(SAMPLE_RATES, per_rate):
        lines.append(f"    {{ // {emit.number(fs)} Hz")
        for row in rows:
            lines.append(f"        {_row_text(row)},")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _taps(per_rate, lengths):
    lines = ["const double modeBCorrectionTaps[modeBRateCount][modeBMaxCorrectionTaps] = {"]
    for fs, taps, length in zip(SAMPLE_RATES, per_rate, lengths):
        lines.append(f"    {{ // {emit.number(fs)} Hz, {length} taps")
        for i in range(0, MAX_TAPS, 4):
            lines.append("        " + ", ".join(emit.number(v) for v in taps[i:i + 4]) + ",")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _cubics(knots, cubics):
    lines = ["const double biasCurveCubics[(biasCurveKnotCount - 1) * 4] = {"]
    for i in range(len(knots) - 1):
        lines.append(f"    {', '.join(emit.number(v) for v in cubics[4 * i:4 * i + 4])}, "
                     f"// from {emit.number(knots[i])}")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _source(t):
    lengths = ", ".join(str(n) for n in t["modeBCorrectionLengths"])
    return "".join([
        emit.provenance_line("mode_b"),
        '#include "engine/core/tables/ModeBTables.h"\n\n',
        "namespace karvelon::tables\n{\n\n",
        emit.array_definition("modeBSampleRates", t["modeBSampleRates"], "modeBRateCount"), "\n",
        _rate_rows("modeBPreFilter", "[modeBRateCount][modeBPreSections][6]",
                   t["modeBPreFilter"]), "\n",
        _rate_rows("modeBPostFilter", "[modeBRateCount][modeBPostSections][6]",
                   t["modeBPostFilter"]), "\n",
        f"const uint64_t modeBCorrectionLengths[modeBRateCount] = {{ {lengths} }};\n\n",
        _taps(t["modeBCorrectionTaps"], t["modeBCorrectionLengths"]), "\n",
        emit.array_definition("biasCurveKnots", t["biasCurveKnots"], "biasCurveKnotCount"), "\n",
        _cubics(t["biasCurveKnots"], t["biasCurveCubics"]), "\n",
        emit.array_definition("modeBOutputGainDrives", t["modeBOutputGainDrives"],
                              "modeBOutputGainCount"), "\n",
        emit.array_definition("modeBOutputGains", t["modeBOutputGains"],
                              "modeBOutputGainCount"), "\n",
        "} // namespace karvelon::tables\n",
    ])


def generated_files():
    tables = build_tables()
    return {HEADER: _header(), SOURCE: _source(tables)}
