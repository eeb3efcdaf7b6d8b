"""Fitted tables of mode C: the pre-filter, the envelope filter and the transient kernel.

Pre-filter (two sections in front of the curve and the kernel) on the curve-gain axis
-15, -13.5, ..., 15 dB. Both sections are read from the -15 dB reference rows:
  section 1  g (s - z) / (s + p): a right-half-plane zero near 15.1 kHz over a pole near 17.6 kHz,
             a lift of the top octave (+1.2 dB at 20 kHz, at 48 kHz) with a phase lag that grows
             towards it, as a coupling stage with a little feed-forward does;
  section 2  g (s + z1)(s + z2) / (s^2 + (w/Q) s + w^2): real zeros at 16 and 22 Hz under a pole
             pair at 20 Hz (Q 0.58): a floor 1 dB down below 2 Hz and a 0.9 dB lift around
             25 Hz, the bump of a transformer's low-frequency resonance.
Up the gain axis the bump slides up by PRE_LOW_GLIDE and the top-octave lift down by
PRE_HIGH_GLIDE (both in frequency, geometric in the gain), so the response at every gain stays
within a few tenths of a dB of the -15 dB one.
  analog rows   the model in the scale of an inverse bilinear image of a 48 kHz row with a0 = 1
                (d2 K^2 + d1 K + d0 = 4 K^2 at K = 96000); section 1 carries the factor (s + K),
                which the transform at 48 kHz turns into zero z^-2 terms; at -15 dB the exact image
                of the reference rows;
  48 kHz rows   the exact bilinear transform of the model, rounded once (a0 = 1, the first-order
                section's z^-2 terms exactly 0); at -15 dB the reference rows themselves;
  per-rate rows the exact bilinear transform (K = 2 fs, no pre-warping) of the stored analog rows,
                rounded once, as the engine would compute it at any other rate.

Envelope filter: the 48 kHz reference pair is a 3.1 Hz one-pole low-pass of gain 0.707 and a pole
pair at 4 Hz (Q 0.75) over zeros at 0.4 and 56 Hz: unit gain at DC, +14 dB at 3 Hz, +1.6 dB at
10 Hz, -16 dB at 30 Hz, -32 dB at 100 Hz. Each other rate gets the exact bilinear transform of its
analog image (the one-pole reduced to first order, so its rows keep zero z^-2 terms).

Transient kernel K(q, r, u) = sum_j A_j(q) sum_p u^p B_{5p+j}(r), q the soft-clipped driven
sample, r = e/(e + 0.3) the envelope level, u = tanh((z - e)/e) the transient index (u < 0 while
the 50 ms envelope runs ahead of the slow filtered one on an attack, u > 0 while the slow one lags
on a release or overshoots). It models the programme-dependent colour of a stage whose operating
point is pushed about by the signal's own envelope:
  even colour  KAPPA_EVEN lambda_e(r) g_e(u) E(q), E(q) = sqrt(q^2 + W^2) - W, a rounded full-wave
               shape (second and higher even harmonics); lambda_e(r) = r^2 (3 - 2 r) keeps it out
               of quiet passages and brings it in with level; g_e(u) is the least-squares quintic
               on [-1, 1] of 1 + ATTACK_LIFT s(-u) + RELEASE_LIFT s(u), with the swell
               s(v) = 1 - exp(-(v/TRANSIENT_WIDTH)^2) for v > 0 and 0 below: strong attacks nearly
               double the even colour, releases lift it by up to a third;
  odd colour   KAPPA_ODD r^3 g_o(u) q^3 (KAPPA_ODD < 0), g_o the quintic of
               1 + ODD_TRANSIENT_LIFT (s(u) + s(-u)): the peaks of loud passages are drawn in a
               little, more on any transient.
There is no offset and no gain term: K(0, r, u) = 0 and the linear part of the signal is left to
the curve. lambda_e and r^3 are cubics and the u-factors quintics, so the envelope splines hold
them exactly.

How the splines are made: the drive splines are mixtures A = P Phi of the shapes
Phi = (1, q, E, q^3) (cubics exactly, E interpolated at the Greville sites), with the 5 x 4 mixing
P chosen closest to an orthonormal reference such that the stored A_j meet the reference
coefficients. The envelope splines are then C = P (P^T P)^-1 Psi + n gamma, Psi the shapes'
weights above, n the direction the A_j cancel along; the reference coefficients of B_0 ... B_4 at
zero envelope fix gamma. Those reference rows do not cancel exactly: they leave a residue
rho(q), |rho| < 0.004, on coefficient 0 of the p = 0 envelope splines, i.e. only below
r = 0.1 (e < 0.033), where the gate has it all but closed. Everything above that is the model to
rounding.
"""

import math
from fractions import Fraction

from tablegen import bilinear, bspline, emit, solve
from tablegen.bilinear import bilinear_exact

HEADER = "engine/core/tables/ModeCTables.h"
SOURCE = "engine/core/tables/ModeCTables.cpp"
MODULE = "mode_c"

GAIN_AXIS = [-15.0 + 1.5 * k for k in range(21)]
PER_RATE_SAMPLE_RATES = [44100.0, 88200.0, 96000.0, 176400.0, 192000.0]
ENVELOPE_SAMPLE_RATES = [44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0]
BASE_RATE = 48000.0
K48 = 2 * Fraction(BASE_RATE)

# Reference rows (b0, b1, b2, a0, a1, a2) at 48 kHz.
PRE_48K_AT_MINUS_15 = [
    [-0.005014217006449748, 1.0754699850444822, 0.0, 1.0, 0.07122520183568894, 0.0],
    [1.0, -1.9949909893756972, 0.9949971349503209, 1.0, -1.995486290140375, 0.9954932271736278],
]
ENVELOPE_48K = [
    [0.0001438564263372219, 0.0001438564263372219, 0.0, 1.0, -0.9995933304608119, 0.0],
    [1.0, -1.9925794160397068, 0.9925797972252788, 1.0, -1.999308340755992, 0.9993086104391354],
]

PRE_LOW_GLIDE = 1.08   # frequency factor of section 2 from -15 to +15 dB
PRE_HIGH_GLIDE = 0.96  # frequency factor of section 1 from -15 to +15 dB

# Kernel axes.
DRIVE_END = 8.0 / math.sqrt(65.0)
DRIVE_VALUES = [-3.0, -1.5, -0.8, -0.45, -0.25, -0.12, -0.06, -0.025, 0.0,
                0.025, 0.06, 0.12, 0.25, 0.45, 0.8, 1.5, 3.0]
ENVELOPE_KNOTS = [0.0, 0.0, 0.0, 0.0, 0.1, 0.25, 0.45, 0.65, 0.82, 1.0, 1.0, 1.0, 1.0]
DRIVE_SPLINES = 5
POWERS = 6
CENTRE = 10

# Reference kernel coefficients.
A_AT_0 = [0.39638205584524766, 0.47874595299709116, -0.40610531446846065, 0.48062070286947334,
          -0.3417806854678323]
A_AT_CENTRE = [0.00047529393483945227, 0.08973663879788218, -0.10871728406548561,
               0.11130827164390793, 0.11098571243720093]
B_AT_0 = [2.589837575796716, 0.8156878490115442, 1.7130406143599637, -0.4599220077604283,
          1.4743111564884432]

# The colour model (design choices).
W = 0.08
KAPPA_EVEN = 0.05
KAPPA_ODD = -0.03
ATTACK_LIFT = 1.0
RELEASE_LIFT = 0.35
ODD_TRANSIENT_LIFT = 0.6
TRANSIENT_WIDTH = 0.5
MIXING_SCALE = 0.4


# ---------------------------------------------------------------------------------------------
# Filters


def inverse_bilinear_exact(row):
    """The analog row whose bilinear transform at 48 kHz is the digital row, exactly."""
    return bilinear.inverse_bilinear_exact(row, 48000)

def rounded(values):
    return [float(v) for v in values]


def first_order_parameters(image):
    """(g, z, p) of g (s - z)/(s + p) from an image that carries the factor (s + K)."""
    n2, _, n0, d2, _, d0 = image
    return float(n2 / d2), float(-n0 / (K48 * n2)), float(d0 / (K48 * d2))


def first_order_row(g, z, p, factor):
    """c (s + K)(g s - g f z) / (c (s + K)(s + f p)), with c putting the denominator at 4 K^2."""
    g, z, p, f = (Fraction(v) for v in (g, z, p, factor))
    k = K48
    c = 2 * k / (k + f * p)
    return [c * g, c * g * (k - f * z), -c * g * k * f * z, c, c * (k + f * p), c * k * f * p]


def second_order_parameters(image):
    """(g, n1, n0, d1, d0) of g (s^2 + n1 s + n0)/(s^2 + d1 s + d0)."""
    n2, n1, n0, d2, d1, d0 = image
    return float(n2 / d2), float(n1 / n2), float(n0 / n2), float(d1 / d2), float(d0 / d2)


def second_order_row(g, n1, n0, d1, d0, factor):
    """The section with every frequency times factor, its denominator at 4 K^2 at s = K."""
    g, n1, n0, d1, d0, f = (Fraction(v) for v in (g, n1, n0, d1, d0, factor))
    k = K48
    c = 4 * k * k / (k * k + f * d1 * k + f * f * d0)
    return [c * g, c * g * f * n1, c * g * f * f * n0, c, c * f * d1, c * f * f * d0]


def glide(base, gain_db):
    return base ** ((gain_db - GAIN_AXIS[0]) / (GAIN_AXIS[-1] - GAIN_AXIS[0]))


def pre_filter_tables():
    images = [inverse_bilinear_exact(row) for row in PRE_48K_AT_MINUS_15]
    first = first_order_parameters(images[0])
    second = second_order_parameters(images[1])

    analog, at48k = [], []
    for gain_db in GAIN_AXIS:
        model = [first_order_row(*first, glide(PRE_HIGH_GLIDE, gain_db)),
                 second_order_row(*second, glide(PRE_LOW_GLIDE, gain_db))]
        if gain_db == GAIN_AXIS[0]:
            for got, want in zip(model, images):
                for a, b in zip(got, want):
                    tolerance = Fraction(1, 10 ** 12) * abs(b) + Fraction(1, 10 ** 9)
                    assert abs(a - b) <= tolerance, (a, b)
            analog.append([rounded(image) for image in images])
            at48k.append([list(row) for row in PRE_48K_AT_MINUS_15])
            continue
        analog.append([rounded(section) for section in model])
        at48k.append([rounded(bilinear_exact(section, BASE_RATE)) for section in model])

    per_rate = [[[rounded(bilinear_exact(section, fs)) for section in rows] for rows in analog]
                for fs in PER_RATE_SAMPLE_RATES]
    for rows in at48k:
        assert rows[0][2] == 0.0 and rows[0][5] == 0.0 and rows[0][3] == 1.0 and rows[1][3] == 1.0
    return analog, at48k, per_rate


def envelope_filter_sets():
    b0, _, _, _, a1, _ = (Fraction(v) for v in ENVELOPE_48K[0])
    # The one-pole's image, (s + K) divided out: 2 K b0 / ((1 - a1) s + (1 + a1) K).
    gain = 2 * K48 * b0
    d1, d0 = 1 - a1, (1 + a1) * K48
    second = inverse_bilinear_exact(ENVELOPE_48K[1])

    sets = []
    for fs in ENVELOPE_SAMPLE_RATES:
        if fs == BASE_RATE:
            sets.append([list(row) for row in ENVELOPE_48K])
            continue
        k = 2 * Fraction(fs)
        den = d1 * k + d0
        one_pole = [gain / den, gain / den, Fraction(0),
                    Fraction(1), (d0 - d1 * k) / den, Fraction(0)]
        sets.append([rounded(one_pole), rounded(bilinear_exact(second, fs))])
    return sets


# ---------------------------------------------------------------------------------------------
# Kernel


def drive_knots():
    inner = [v / math.sqrt(1.0 + v * v) for v in DRIVE_VALUES]
    return [-DRIVE_END] * 4 + inner + [DRIVE_END] * 4


def cubic_coefficients(knots, poly):
    """B-spline coefficients of the cubic sum poly[k] x^k, by its blossom at the knots."""
    n = bspline.coefficient_count(knots)
    out = []
    for i in range(n):
        t1, t2, t3 = knots[i + 1], knots[i + 2], knots[i + 3]
        symmetric = [1.0, (t1 + t2 + t3) / 3.0, (t1 * t2 + t1 * t3 + t2 * t3) / 3.0, t1 * t2 * t3]
        out.append(sum(c * s for c, s in zip(poly, symmetric)))
    return out


def transient_swell(v):
    """0 for v <= 0, rising smoothly to 1 as v grows past TRANSIENT_WIDTH."""
    return 1.0 - math.exp(-(v / TRANSIENT_WIDTH) ** 2) if v > 0.0 else 0.0


def quintic_fit(function, points=2001):
    """Least-squares polynomial of degree 5 on [-1, 1] (uniform grid), constant term first."""
    xs = [-1.0 + 2.0 * i / (points - 1) for i in range(points)]
    powers = [[x ** p for p in range(POWERS)] for x in xs]
    normal = [[math.fsum(row[a] * row[b] for row in powers) for b in range(POWERS)]
              for a in range(POWERS)]
    rhs = [math.fsum(row[a] * function(x) for row, x in zip(powers, xs)) for a in range(POWERS)]
    return solve._solve_dense(normal, rhs)


def even_transient_factor():
    return quintic_fit(lambda u: 1.0 + ATTACK_LIFT * transient_swell(-u)
                       + RELEASE_LIFT * transient_swell(u))


def odd_transient_factor():
    return quintic_fit(lambda u: 1.0 + ODD_TRANSIENT_LIFT
                       * (transient_swell(u) + transient_swell(-u)))


def dot(a, b):
    return math.fsum(x * y for x, y in zip(a, b))


def min_norm_row(reference, constraints, targets):
    """The row closest to `reference` with constraints[k] . row = targets[k] (two constraints)."""
    (f, g), (tf, tg) = constraints, targets
    gram = [[dot(f, f), dot(f, g)], [dot(g, f), dot(g, g)]]
    miss = [tf - dot(f, reference), tg - dot(g, reference)]
    lam = solve._solve_dense(gram, miss)
    return [r + lam[0] * a + lam[1] * b for r, a, b in zip(reference, f, g)]


def orthonormal_complement(b, count):
    """count orthonormal vectors orthogonal to b, by Gram-Schmidt on the unit vectors."""
    basis = [[v / math.sqrt(dot(b, b)) for v in b]]
    for e in range(len(b)):
        v = [1.0 if i == e else 0.0 for i in range(len(b))]
        for u in basis:
            c = dot(u, v)
            v = [x - c * y for x, y in zip(v, u)]
        norm = math.sqrt(dot(v, v))
        if norm > 1e-6:
            basis.append([x / norm for x in v])
        if len(basis) == count + 1:
            break
    return basis[1:]


def kernel_splines():
    knots = drive_knots()
    interpolator = bspline.GrevilleInterpolator(knots)
    shapes = [cubic_coefficients(knots, [1.0]),
              cubic_coefficients(knots, [0.0, 1.0]),
              interpolator.fit(lambda q: math.sqrt(q * q + W * W) - W),
              cubic_coefficients(knots, [0.0, 0.0, 0.0, 1.0])]
    f0 = [s[0] for s in shapes]
    f10 = [s[CENTRE] for s in shapes]
    b = list(B_AT_0)
    bb = dot(b, b)

    # The residue the reference rows leave at zero envelope, in the smallest shape mixture.
    s0, s10 = dot(b, A_AT_0), dot(b, A_AT_CENTRE)
    w = min_norm_row([0.0] * 4, (f0, f10), (s0, s10))

    # P = Q X + b w^T/|b|^2, Q the projection off b: then P^T b = w for any X, and the reference
    # coefficients hold when X f0 and X f10 hit them with b's share taken out.
    alpha = [a - bj * s0 / bb for a, bj in zip(A_AT_0, b)]
    beta = [a - bj * s10 / bb for a, bj in zip(A_AT_CENTRE, b)]
    columns = orthonormal_complement(b, 4)
    reference = [[MIXING_SCALE * columns[k][j] for k in range(4)] for j in range(DRIVE_SPLINES)]
    x = [min_norm_row(reference[j], (f0, f10), (alpha[j], beta[j])) for j in range(DRIVE_SPLINES)]
    btx = [dot(b, [x[i][k] for i in range(DRIVE_SPLINES)]) for k in range(4)]
    p = [[x[j][k] - b[j] * btx[k] / bb + b[j] * w[k] / bb for k in range(4)]
         for j in range(DRIVE_SPLINES)]

    count = bspline.coefficient_count(knots)
    a = [[dot(p[j], [shapes[k][i] for k in range(4)]) for i in range(count)]
         for j in range(DRIVE_SPLINES)]
    for j in range(DRIVE_SPLINES):
        assert abs(a[j][0] - A_AT_0[j]) < 1e-14 and abs(a[j][CENTRE] - A_AT_CENTRE[j]) < 1e-14
        a[j][0], a[j][CENTRE] = A_AT_0[j], A_AT_CENTRE[j]

    # P (P^T P)^-1 and the unit direction n with P^T n = 0.
    ptp = [[dot([p[j][k] for j in range(DRIVE_SPLINES)], [p[j][m] for j in range(DRIVE_SPLINES)])
            for m in range(4)] for k in range(4)]
    ptp_inv_columns = [solve._solve_dense(ptp, [1.0 if i == m else 0.0 for i in range(4)])
                       for m in range(4)]
    lift = [[dot(p[j], [ptp_inv_columns[m][k] for k in range(4)]) for m in range(4)]
            for j in range(DRIVE_SPLINES)]
    n = _null_direction(p)
    gamma0 = dot(n, b)

    # Shape weights on the envelope splines, per power of u.
    lambda_even = cubic_coefficients(ENVELOPE_KNOTS, [0.0, 0.0, 3.0, -2.0])
    lambda_odd = cubic_coefficients(ENVELOPE_KNOTS, [0.0, 0.0, 0.0, 1.0])
    g_even = even_transient_factor()
    g_odd = odd_transient_factor()
    env_count = bspline.coefficient_count(ENVELOPE_KNOTS)
    splines = [[0.0] * env_count for _ in range(POWERS * DRIVE_SPLINES)]
    for pw in range(POWERS):
        for i in range(env_count):
            psi = [0.0, 0.0, KAPPA_EVEN * lambda_even[i] * g_even[pw],
                   KAPPA_ODD * lambda_odd[i] * g_odd[pw]]
            if pw == 0 and i == 0:
                psi = [v + wk for v, wk in zip(psi, w)]
            for j in range(DRIVE_SPLINES):
                value = dot(lift[j], psi)
                if pw == 0 and i == 0:
                    value += n[j] * gamma0
                splines[DRIVE_SPLINES * pw + j][i] = value
    for j in range(DRIVE_SPLINES):
        assert abs(splines[j][0] - B_AT_0[j]) < 1e-12, (splines[j][0], B_AT_0[j])
        splines[j][0] = B_AT_0[j]
    return knots, a, splines, {"w": w, "mixing": p, "shapes": shapes}


def _null_direction(p):
    """The unit vector orthogonal to the four columns of p."""
    rows = len(p)
    basis = []
    for k in range(len(p[0])):
        v = [p[j][k] for j in range(rows)]
        for u in basis:
            c = dot(u, v)
            v = [x - c * y for x, y in zip(v, u)]
        norm = math.sqrt(dot(v, v))
        assert norm > 1e-3, "the mixing lost a dimension"
        basis.append([x / norm for x in v])
    best = None
    for e in range(rows):
        v = [1.0 if i == e else 0.0 for i in range(rows)]
        for u in basis:
            c = dot(u, v)
            v = [x - c * y for x, y in zip(v, u)]
        norm = math.sqrt(dot(v, v))
        if best is None or norm > best[0]:
            best = (norm, [x / norm for x in v])
    n = best[1]
    # A fixed sign: the component along the first reference coefficient is positive.
    if dot(n, B_AT_0) < 0.0:
        n = [-x for x in n]
    return n


# ---------------------------------------------------------------------------------------------
# Output


def build_tables():
    analog, at48k, per_rate = pre_filter_tables()
    knots, drive, envelope = kernel_splines()[:3]
    return {
        "modeCPreFilterGainAxis": GAIN_AXIS,
        "modeCPreFilterSampleRates": PER_RATE_SAMPLE_RATES,
        "modeCPreFilterAnalog": analog,
        "modeCPreFilter48k": at48k,
        "modeCPreFilterPerRate": per_rate,
        "modeCEnvelopeFilterSampleRates": ENVELOPE_SAMPLE_RATES,
        "modeCEnvelopeFilter": envelope_filter_sets(),
        "modeCKernelDriveKnots": knots,
        "modeCKernelDriveSplines": [drive[j][i] for i in range(len(drive[0]))
                                    for j in range(DRIVE_SPLINES)],
        "modeCKernelEnvelopeKnots": ENVELOPE_KNOTS,
        "modeCKernelEnvelopeSplines": [envelope[q][i] for i in range(len(envelope[0]))
                                       for q in range(POWERS * DRIVE_SPLINES)],
    }


# name: (C++ dimensions, comment)
_ARRAYS = {
    "modeCPreFilterGainAxis": ("[modeCPreFilterAxisSize]",
                               "Curve gain in dB of each row of the pre-filter tables."),
    "modeCPreFilterSampleRates": ("[modeCPreFilterRateCount]",
                                  "Sample rates of the per-rate pre-filter table, in the order "
                                  "of its first index."),
    "modeCPreFilterAnalog": ("[modeCPreFilterAxisSize][modeCPreFilterSections][6]",
                             "Pre-filter: analog rows (n2, n1, n0, d2, d1, d0) of H(s) for any "
                             "other rate."),
    "modeCPreFilter48k": ("[modeCPreFilterAxisSize][modeCPreFilterSections][6]",
                          "Pre-filter: digital rows (b0, b1, b2, a0, a1, a2) at 48 kHz."),
    "modeCPreFilterPerRate": ("[modeCPreFilterRateCount][modeCPreFilterAxisSize]"
                              "[modeCPreFilterSections][6]",
                              "Pre-filter: digital rows at each of modeCPreFilterSampleRates."),
    "modeCEnvelopeFilterSampleRates": ("[modeCEnvelopeFilterRateCount]",
                                       "Sample rates of the envelope filter sets."),
    "modeCEnvelopeFilter": ("[modeCEnvelopeFilterRateCount][modeCEnvelopeFilterSections][6]",
                            "Envelope filter: two digital rows per rate."),
    "modeCKernelDriveKnots": ("[modeCKernelDriveKnotCount]",
                              "Kernel drive axis: clamped knots at +-8/sqrt(65), "
                              "v/sqrt(1 + v^2) inside."),
    "modeCKernelDriveSplines": ("[modeCKernelDriveCoefficientCount * modeCKernelDriveSplineCount]",
                                "Kernel drive splines A_0 ... A_4: coefficient i of spline j "
                                "at 5 i + j."),
    "modeCKernelEnvelopeKnots": ("[modeCKernelEnvelopeKnotCount]",
                                 "Kernel envelope axis: clamped knots on [0, 1]."),
    "modeCKernelEnvelopeSplines": ("[modeCKernelEnvelopeCoefficientCount"
                                   " * modeCKernelEnvelopeSplineCount]",
                                   "Kernel envelope splines B_0 ... B_29 (B_{5p+j} weighs "
                                   "u^p A_j): coefficient i of spline q at 30 i + q."),
}

_CONSTANTS = [
    ("modeCPreFilterAxisSize", 21),
    ("modeCPreFilterSections", 2),
    ("modeCPreFilterRateCount", len(PER_RATE_SAMPLE_RATES)),
    ("modeCEnvelopeFilterRateCount", len(ENVELOPE_SAMPLE_RATES)),
    ("modeCEnvelopeFilterSections", 2),
    ("modeCKernelDriveKnotCount", 25),
    ("modeCKernelDriveCoefficientCount", 21),
    ("modeCKernelDriveSplineCount", DRIVE_SPLINES),
    ("modeCKernelEnvelopeKnotCount", len(ENVELOPE_KNOTS)),
    ("modeCKernelEnvelopeCoefficientCount", len(ENVELOPE_KNOTS) - 4),
    ("modeCKernelEnvelopeSplineCount", DRIVE_SPLINES * POWERS),
]


def _header():
    lines = [emit.provenance_line(MODULE), "#pragma once\n\n",
             "namespace karvelon::tables\n{\n\n",
             "// Mode C: the pre-filter in front of the curve and the kernel (two sections on the\n"
             "// curve-gain axis; every per-rate row is the bilinear transform, K = 2 fs without\n"
             "// pre-warping, of the analog row of the same gain), the slow envelope filter (two\n"
             "// sections per rate) and the B-spline tables of the transient kernel.\n"]
    for name, value in _CONSTANTS:
        lines.append(f"inline constexpr int {name} = {value};\n")
    lines.append("\n")
    for name, (dims, comment) in _ARRAYS.items():
        lines.append(f"// {comment}\n")
        lines.append(f"extern const double {name}{dims};\n")
    lines.append("\n} // namespace karvelon::tables\n")
    return "".join(lines)


def _row_text(row):
    return "{ " + ", ".join(emit.number(v) for v in row) + " }"


def _flat(name, values, per_line, labels=None, row_length=None):
    lines = [f"const double {name}{_ARRAYS[name][0]} = {{"]
    row_length = row_length or per_line
    for start in range(0, len(values), row_length):
        row = values[start:start + row_length]
        for i in range(0, len(row), per_line):
            text = "    " + ", ".join(emit.number(v) for v in row[i:i + per_line]) + ","
            if labels is not None and i == 0:
                text += f" // {labels[start // row_length]}"
            lines.append(text)
    lines.append("};")
    return "\n".join(lines) + "\n"


def _filter_rows(name, tables, rate_labels=None):
    """Rows of a [gain][section][6] table, or [rate][gain][section][6] with rate_labels."""
    lines = [f"const double {name}{_ARRAYS[name][0]} = {{"]

    def gain_block(rows, indent):
        for gain_db, sections in zip(GAIN_AXIS, rows):
            lines.append(f"{indent}{{ // {emit.number(gain_db)} dB")
            for section in sections:
                lines.append(f"{indent}    {_row_text(section)},")
            lines.append(f"{indent}}},")

    if rate_labels is None:
        gain_block(tables, "    ")
    else:
        for fs, rows in zip(rate_labels, tables):
            lines.append(f"    {{ // {emit.number(fs)} Hz")
            gain_block(rows, "        ")
            lines.append("    },")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _envelope_sets(name, sets):
    lines = [f"const double {name}{_ARRAYS[name][0]} = {{"]
    for fs, rows in zip(ENVELOPE_SAMPLE_RATES, sets):
        lines.append(f"    {{ // {emit.number(fs)} Hz")
        for row in rows:
            lines.append(f"        {_row_text(row)},")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _source(tables):
    drive_count = 21
    env_count = len(ENVELOPE_KNOTS) - 4
    parts = [emit.provenance_line(MODULE),
             '#include "engine/core/tables/ModeCTables.h"\n\n',
             "namespace karvelon::tables\n{\n\n",
             _flat("modeCPreFilterGainAxis", tables["modeCPreFilterGainAxis"], 4), "\n",
             _flat("modeCPreFilterSampleRates", tables["modeCPreFilterSampleRates"], 5), "\n",
             _filter_rows("modeCPreFilterAnalog", tables["modeCPreFilterAnalog"]), "\n",
             _filter_rows("modeCPreFilter48k", tables["modeCPreFilter48k"]), "\n",
             _filter_rows("modeCPreFilterPerRate", tables["modeCPreFilterPerRate"],
                          PER_RATE_SAMPLE_RATES), "\n",
             _flat("modeCEnvelopeFilterSampleRates", tables["modeCEnvelopeFilterSampleRates"], 6),
             "\n",
             _envelope_sets("modeCEnvelopeFilter", tables["modeCEnvelopeFilter"]), "\n",
             _flat("modeCKernelDriveKnots", tables["modeCKernelDriveKnots"], 4), "\n",
             _flat("modeCKernelDriveSplines", tables["modeCKernelDriveSplines"], DRIVE_SPLINES,
                   [f"coefficient {i}" for i in range(drive_count)], DRIVE_SPLINES), "\n",
             _flat("modeCKernelEnvelopeKnots", tables["modeCKernelEnvelopeKnots"], 4), "\n",
             _flat("modeCKernelEnvelopeSplines", tables["modeCKernelEnvelopeSplines"],
                   DRIVE_SPLINES,
                   [f"coefficient {i}" for i in range(env_count)], DRIVE_SPLINES * POWERS), "\n",
             "} // namespace karvelon::tables\n"]
    return "".join(parts)


def generated_files():
    tables = build_tables()
    emit.assert_finite(tables)
    return {HEADER: _header(), SOURCE: _source(tables)}
