"""Coefficient tables of the mode A low-frequency filters and the even blend gains.

Both filters are one second-order section with real roots,
    H(s) = g (s - z)(s + q) / ((s + p)(s + r)):
a right-half-plane zero z over a pole p (an allpass when z = p; otherwise a phase lead with a low
shelf of depth z/p), a nearly cancelling pair q ~ r near 1 Hz, and a high-frequency gain g within
0.0005 dB of 1. g, q, r and p are read from the drive-0 reference rows and held for every drive.
p sits near 8 Hz: half the 16 Hz of the even branch's DC blocker, whose phase the lead then tracks
from about 30 Hz up.

odd   z moves so that the gain at 10 Hz (48 kHz) follows G(d) = G0 - (G0 - G100) (d/100)^k, G0 that
      of the drive-0 row, G100 = -1.7 dB, k set by G(50) = 0.8 dB: the low end keeps its lift
      through the first half of the range and is pulled in, smoothly, as the drive takes over.
even  z and p glide together by EVEN_CORNER_RISE^(d/100), their drive-0 ratio kept so the gain
      stays 1; the lead at 10, 30 and 100 Hz stays near 77, 30 and 9 degrees.

Every analog row is scaled so that d2 K^2 + d1 K + d0 = 4 K^2 at K = 96000, the scale in which it
is the inverse bilinear image of a 48 kHz row with a0 = 1. Every digital row is the bilinear
transform with K = 2 fs and no pre-warping, computed exactly in rationals and rounded once, so
a0 = 1 exactly and the drive-0 48 kHz reference row comes out bit for bit.

Blend gains: 10^((0.5 + 0.05 d)/20). The two end gains are reference values a few 1e-7 dB above
the formula; that offset is spread linearly over the rows between them so the table has no step.
"""

import argparse
import math
import sys
from pathlib import Path

if __package__ in (None, ""):
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from tablegen import emit  # noqa: E402
from tablegen.bilinear import bilinear  # noqa: E402

HEADER = "engine/core/tables/ModeAFilterTables.h"
SOURCE = "engine/core/tables/ModeAFilterTables.cpp"

DRIVE_AXIS = [5.0 * k for k in range(21)]
PER_RATE_SAMPLE_RATES = [44100.0, 88200.0, 96000.0, 176400.0, 192000.0]
BASE_RATE = 48000.0

# Reference rows at drive 0: analog (n2, n1, n0, d2, d1, d0); for odd also digital (b0 .. a2) at
# 48 kHz.
ODD_ANALOG_0 = [3.9973818240085954, -221.72354483213752, -1775.308188712188,
                3.997609226777969, 229.49937947122834, 1425.5850004474269]
EVEN_ANALOG_0 = [3.9976051502059424, -179.75789613181092, -1071.7377582523113,
                 3.9976833175202606, 222.3903722330718, 1069.9989001068388]
ODD_48K_0 = [0.9987680027791651, -1.9986910083209313, 0.9999228129084992,
             1.0, -1.9988045360460482, 0.9988046907319207]
BLEND_GAIN_ENDS = (1.0592537409870595, 1.8836491922337448)

ODD_PROBE_HZ = 10.0
ODD_GAIN_AT_50_DB = 0.8
ODD_GAIN_AT_100_DB = -1.7
EVEN_CORNER_RISE = 1.03


def quadratic_roots(a, b, c):
    """Both real roots of a s^2 + b s + c, the smaller one first (no cancellation in either)."""
    disc = b * b - 4.0 * a * c
    assert disc > 0.0
    big = -(b + math.copysign(math.sqrt(disc), b)) / 2.0
    return sorted((big / a, c / big))


def decompose(row):
    """(g, z, q, p, r) of a reference row: z the positive zero, -q the other; -p, -r the poles
    with p the larger (the main pole), r the one that nearly cancels -q."""
    n2, n1, n0, d2, d1, d0 = row
    zeros = quadratic_roots(n2, n1, n0)
    poles = quadratic_roots(d2, d1, d0)
    assert zeros[0] < 0.0 < zeros[1] and poles[1] < 0.0
    return n2 / d2, zeros[1], -zeros[0], -poles[0], -poles[1]


def analog_row(g, z, q, p, r):
    """Coefficients of g (s - z)(s + q) / ((s + p)(s + r)), scaled to the 48 kHz convention."""
    k = 2.0 * BASE_RATE
    den = [1.0, p + r, p * r]
    scale = 4.0 * k * k / ((den[0] * k + den[1]) * k + den[2])
    num = [g, g * (q - z), -g * z * q]
    return [v * scale for v in num + den]


def analog_response(row, omega):
    s = 1j * omega
    return (row[0] * s * s + row[1] * s + row[2]) / (row[3] * s * s + row[4] * s + row[5])


def warped(frequency_hz, sample_rate):
    """The analog frequency (rad/s) that the bilinear transform maps onto frequency_hz."""
    return 2.0 * sample_rate * math.tan(math.pi * frequency_hz / sample_rate)


def odd_rows():
    g, _, q, p, r = decompose(ODD_ANALOG_0)
    omega = warped(ODD_PROBE_HZ, BASE_RATE)
    w2 = omega * omega
    g0 = 20.0 * math.log10(abs(analog_response(ODD_ANALOG_0, omega)))
    exponent = math.log2((g0 - ODD_GAIN_AT_100_DB) / (g0 - ODD_GAIN_AT_50_DB))
    rows = []
    for d in DRIVE_AXIS:
        if d == 0.0:
            rows.append(list(ODD_ANALOG_0))
            continue
        target_db = g0 - (g0 - ODD_GAIN_AT_100_DB) * (d / 100.0) ** exponent
        # |H|^2 = g^2 (w^2 + z^2)(w^2 + q^2) / ((w^2 + p^2)(w^2 + r^2)), solved for z.
        power = 10.0 ** (target_db / 10.0)
        z2 = power * (w2 + p * p) * (w2 + r * r) / (g * g * (w2 + q * q)) - w2
        assert z2 > 0.0
        rows.append(analog_row(g, math.sqrt(z2), q, p, r))
    return rows


def even_rows():
    g, z0, q, p0, r = decompose(EVEN_ANALOG_0)
    rows = []
    for d in DRIVE_AXIS:
        if d == 0.0:
            rows.append(list(EVEN_ANALOG_0))
            continue
        corner = EVEN_CORNER_RISE ** (d / 100.0)
        rows.append(analog_row(g, z0 * corner, q, p0 * corner, r))
    return rows


def blend_gains():
    ends_db = [20.0 * math.log10(v) - (0.5 + 0.05 * d)
               for v, d in zip(BLEND_GAIN_ENDS, (DRIVE_AXIS[0], DRIVE_AXIS[-1]))]
    gains = []
    for d in DRIVE_AXIS:
        offset = ends_db[0] + (ends_db[1] - ends_db[0]) * d / 100.0
        gains.append(10.0 ** ((0.5 + 0.05 * d + offset) / 20.0))
    gains[0], gains[-1] = BLEND_GAIN_ENDS
    return gains


def _check_model(rows, reference):
    """The model rebuilds the reference row to rounding, so rows 0 and 5 join without a step."""
    rebuilt = analog_row(*decompose(reference))
    for got, want in zip(rebuilt, reference):
        assert abs(got - want) <= 1e-12 * abs(want), (got, want)
    assert rows[0] == reference


def build_tables():
    tables = {"modeAFilterDriveAxis": DRIVE_AXIS,
              "modeAPerRateSampleRates": PER_RATE_SAMPLE_RATES}
    for name, rows, reference in (("Odd", odd_rows(), ODD_ANALOG_0),
                                  ("Even", even_rows(), EVEN_ANALOG_0)):
        _check_model(rows, reference)
        tables[f"modeA{name}Analog"] = rows
        tables[f"modeA{name}48k"] = [bilinear(row, BASE_RATE) for row in rows]
        tables[f"modeA{name}PerRate"] = [[bilinear(row, fs) for row in rows]
                                         for fs in PER_RATE_SAMPLE_RATES]
    assert tables["modeAOdd48k"][0] == ODD_48K_0
    tables["modeAEvenBlendGains"] = blend_gains()
    return tables


# name: (C++ dimensions, comment)
_ARRAYS = {
    "modeAFilterDriveAxis": ("[modeAFilterAxisSize]", "Drive of each row of the tables below."),
    "modeAPerRateSampleRates": ("[modeAFilterRateCount]",
                                "Sample rates of the per-rate tables, in the order of their first "
                                "index."),
    "modeAOddAnalog": ("[modeAFilterAxisSize][6]",
                       "Odd: analog rows (n2, n1, n0, d2, d1, d0) of H(s) for any other rate."),
    "modeAOdd48k": ("[modeAFilterAxisSize][6]",
                    "Odd: digital rows (b0, b1, b2, a0, a1, a2) at 48 kHz."),
    "modeAOddPerRate": ("[modeAFilterRateCount][modeAFilterAxisSize][6]",
                        "Odd: digital rows at each of modeAPerRateSampleRates."),
    "modeAEvenAnalog": ("[modeAFilterAxisSize][6]", "Even: analog rows, as for odd."),
    "modeAEven48k": ("[modeAFilterAxisSize][6]", "Even: digital rows at 48 kHz."),
    "modeAEvenPerRate": ("[modeAFilterRateCount][modeAFilterAxisSize][6]",
                         "Even: digital rows at each of modeAPerRateSampleRates."),
    "modeAEvenBlendGains": ("[modeAFilterAxisSize]",
                            "Linear gain of the even flavour's clean branch, "
                            "10^((0.5 + 0.05 drive)/20)."),
}


def _header():
    lines = [emit.provenance_line("mode_a_filters"), "#pragma once\n\n",
             "namespace karvelon::tables\n{\n\n",
             "// Mode A low-frequency filters (one second-order section, odd and even sets) on\n"
             "// the drive axis 0, 5, ..., 100; every digital row is the bilinear transform\n"
             "// (K = 2 fs, no pre-warping) of the analog row of the same drive, with a0 = 1.\n",
             "inline constexpr int modeAFilterAxisSize = 21;\n",
             "inline constexpr int modeAFilterRateCount = 5;\n\n"]
    for name, (dims, comment) in _ARRAYS.items():
        lines.append(f"// {comment}\n")
        lines.append(f"extern const double {name}{dims};\n")
    lines.append("\n} // namespace karvelon::tables\n")
    return "".join(lines)


def _row_text(row):
    return "{ " + ", ".join(emit.number(v) for v in row) + " }"


def _definition(name, dims, values):
    lines = [f"const double {name}{dims} = {{"]
    if not isinstance(values[0], list):
        for i in range(0, len(values), 4):
            lines.append("    " + ", ".join(emit.number(v) for v in values[i:i + 4]) + ",")
    elif not isinstance(values[0][0], list):
        for d, row in zip(DRIVE_AXIS, values):
            lines.append(f"    {_row_text(row)}, // drive {emit.number(d)}")
    else:
        for fs, rows in zip(PER_RATE_SAMPLE_RATES, values):
            lines.append(f"    {{ // {emit.number(fs)} Hz")
            for d, row in zip(DRIVE_AXIS, rows):
                lines.append(f"        {_row_text(row)}, // drive {emit.number(d)}")
            lines.append("    },")
    lines.append("};")
    return "\n".join(lines) + "\n"


def _source(tables):
    parts = [emit.provenance_line("mode_a_filters"),
             '#include "engine/core/tables/ModeAFilterTables.h"\n\n',
             "namespace karvelon::tables\n{\n\n"]
    for name, (dims, _) in _ARRAYS.items():
        parts.append(_definition(name, dims, tables[name]))
        parts.append("\n")
    parts.append("} // namespace karvelon::tables\n")
    return "".join(parts)


def generated_files():
    tables = build_tables()
    emit.assert_finite(tables)
    return {HEADER: _header(), SOURCE: _source(tables)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="exit 1 if a committed table differs instead of writing")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2],
                        help="repository root (default: the one holding this tool)")
    args = parser.parse_args(argv)
    stale = []
    for relative, text in generated_files().items():
        path = args.root / relative
        if args.check:
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                stale.append(relative)
                print(f"mode_a_filters: {relative} differs from what the generator makes; "
                      f"run: {emit.REMAKE}", file=sys.stderr)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            print(f"mode_a_filters: wrote {relative}")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
