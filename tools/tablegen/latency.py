"""Per-rate extra delay of the signal core's two fixed processing paths.

Each path takes 16 samples plus a fraction that grows with the rate (0.46 and 0.42 of a sample at
48 kHz); at 44.1 kHz the filter sets add 1.1 and 3.2 samples more. The other listed rates need
nothing extra, and neither does 48 kHz, which is therefore not listed. The latency plan reads
this table and takes the first listed rate that the host's rate matches.
"""

from tablegen import emit

HEADER = "engine/core/tables/LatencyTables.h"
SOURCE = "engine/core/tables/LatencyTables.cpp"

# (sample rate, extra samples of path 1, extra samples of path 2)
EXTRAS = [
    (44100.0, 1.1, 3.2),
    (88200.0, 0.0, 0.0),
    (96000.0, 0.0, 0.0),
    (176400.0, 0.0, 0.0),
    (192000.0, 0.0, 0.0),
]


def build_tables():
    return {
        "latencyExtraSampleRates": [rate for rate, _, _ in EXTRAS],
        "latencyExtraPath1": [path1 for _, path1, _ in EXTRAS],
        "latencyExtraPath2": [path2 for _, _, path2 in EXTRAS],
    }


_COMMENTS = {
    "latencyExtraSampleRates": "Rates whose fixed paths carry extra delay (48 kHz needs none and is not listed).",
    "latencyExtraPath1": "Extra delay of path 1 at each of those rates, in samples.",
    "latencyExtraPath2": "Extra delay of path 2 at each of those rates, in samples.",
}


def _header():
    lines = [emit.provenance_line("latency"), "#pragma once\n\n", "namespace karvelon::tables\n{\n\n",
             f"inline constexpr int latencyExtraRateCount = {len(EXTRAS)};\n\n"]
    for name, comment in _COMMENTS.items():
        lines.append(f"// {comment}\n")
        lines.append(f"extern const double {name}[latencyExtraRateCount];\n")
    lines.append("\n} // namespace karvelon::tables\n")
    return "".join(lines)


def _source(tables):
    parts = [emit.provenance_line("latency"), '#include "engine/core/tables/LatencyTables.h"\n\n',
             "namespace karvelon::tables\n{\n\n"]
    for name in _COMMENTS:
        parts.append(emit.array_definition(name, tables[name], "latencyExtraRateCount", per_line=5))
        parts.append("\n")
    parts.append("} // namespace karvelon::tables\n")
    return "".join(parts)


def generated_files():
    tables = build_tables()
    emit.assert_finite(tables)
    return {HEADER: _header(), SOURCE: _source(tables)}
