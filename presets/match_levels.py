#!/usr/bin/python3
"""Sets each factory preset's output gain so that the preset is as loud as its input.

At -18 dBFS pink noise (RMS, stereo, 10 s at 48 kHz, seeded) each preset is rendered with its
output at 0 dB and --match-loudness, which measures input and output with libebur128 (EBU R128)
and prints the gain that matches them. That gain, to 0.1 dB, becomes the preset's "output" in
factory_presets.tsv. The output gain acts after the saturation, so one pass is exact to the rounding;
the tests check every preset within 1 LU.

    /usr/bin/python3 presets/match_levels.py [--build build]
"""
import argparse
import csv
import io
import pathlib
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "factory_presets.tsv"

# Paul Kellet's and Julius Smith's pinking filter: -3 dB per octave within 0.05 dB across the band.
PINK_B = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
PINK_A = [1.0, -2.494956002, 2.017265875, -0.522189400]


def pink_noise(seconds=10.0, rate=48000, level_dbfs=-18.0, seed=1):
    rng = np.random.default_rng(seed)
    white = rng.standard_normal((int(seconds * rate), 2))
    pink = lfilter(PINK_B, PINK_A, white, axis=0)
    pink *= 10 ** (level_dbfs / 20) / np.sqrt(np.mean(pink ** 2))
    return pink.astype(np.float32)


def matched_gain(render, plugin, preset, source, folder):
    out = folder / "matched.wav"
    result = subprocess.run([render, "--plugin", plugin, "--quiet", "--preset", preset, "--output", "0",
                             "--match-loudness", str(source), str(out)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{preset}: karvelon-render failed: {result.stderr}")
    found = re.search(r"loudness match: gain (-?[0-9.]+) dB", result.stdout)
    if not found:
        sys.exit(f"{preset}: no loudness match in {result.stdout!r}")
    return float(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(HERE.parent / "build"))
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    render = str(build / "tools" / "karvelon-render")
    plugin = str(build / "processor" / "KARVELON_artefacts" / "Release" / "VST3" / "KARVELON.vst3")

    lines = TABLE.read_text(encoding="utf-8").split("\n")
    header = None
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        source = folder / "pink.wav"
        wavfile.write(source, 48000, pink_noise())
        for i, line in enumerate(lines):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                continue
            row = dict(zip(header, fields))
            gain = matched_gain(render, plugin, row["name"], source, folder)
            if not -24.0 <= gain <= 12.0:
                sys.exit(f"{row['name']}: needs {gain} dB, beyond the output range of -24 to +12 dB")
            fields[header.index("output")] = f"{gain:.1f}".replace("-0.0", "0")
            lines[i] = "\t".join(fields)
            print(f"{row['name']:22} output {fields[header.index('output')]} dB")
    TABLE.write_text("\n".join(lines), encoding="utf-8")


if __name__ == "__main__":
    main()
