#!/usr/bin/python3
"""Measures every factory preset with karvelon-render --analyse and writes the figures into the
manual's table of presets (docs/manual.md, between its two marker lines).

For each preset, from its analysis report (a 1 kHz sine, 48 kHz):
  THD at -18 and at -6 dBFS          all harmonics H2 to H9 against the fundamental
  H2 - H3 at -6 dBFS                 positive: the second harmonic leads (even, warmer);
                                     negative: the third leads (odd, harder)
  response 20 Hz to 20 kHz           lowest and highest gain of a -40 dBFS sine across the band
  level change at -18 dBFS           output RMS minus input RMS of the sine
The presets' output gains are set on pink noise (match_levels.py), so a sine can differ.

    /usr/bin/python3 presets/preset_figures.py [--build build] [--check]

--check writes nothing and exits 1 when the manual's table is not what the presets measure now.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "factory_presets.tsv"
MANUAL = HERE.parent / "docs" / "manual.md"
BEGIN = "<!-- factory preset figures: written by presets/preset_figures.py, not by hand -->"
END = "<!-- end of factory preset figures -->"


def presets():
    lines = [line for line in TABLE.read_text(encoding="utf-8").split("\n") if line.strip() and not line.startswith("#")]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def at(levels, values, level):
    return values[min(range(len(levels)), key=lambda i: abs(levels[i] - level))]


def figures(render, plugin, name, folder):
    out = folder / name.replace(" ", "_")
    subprocess.run([render, "--plugin", plugin, "--quiet", "--preset", name, "--analyse", str(out)],
                   check=True, capture_output=True, timeout=300)
    report = json.loads((out / "analysis.json").read_text())
    harm, curve, resp = report["harmonics"], report["staticCurve"], report["response"]
    return {
        "thd18": at(harm["inputDbfs"], harm["thdDb"], -18),
        "thd6": at(harm["inputDbfs"], harm["thdDb"], -6),
        "h2": at(harm["inputDbfs"], harm["harmonicsDbc"]["H2"], -6),
        "h3": at(harm["inputDbfs"], harm["harmonicsDbc"]["H3"], -6),
        "low": min(resp["magnitudeDb"]),
        "high": max(resp["magnitudeDb"]),
        "gain18": at(curve["inputDbfs"], curve["outputRmsDbfs"], -18) + 18,
    }


def balance(h2, h3):
    # Below this a harmonic is the measurement's floor, not the sound: the difference would be
    # the floor's, so the one that is there is named instead.
    floor = -120.0
    if h2 < floor and h3 < floor:
        return "neither above -120 dBc"
    if h3 < floor:
        return "H2 only"
    if h2 < floor:
        return "H3 only"
    return f"{h2 - h3:+.1f} dB"


def decibels(value, digits):
    text = f"{value:+.{digits}f}"
    return "0." + "0" * digits if float(text) == 0 else text


def settings(row):
    mode = {"A": f"A {row['aType']}", "B": f"B {row['cSens']}", "C": "C"}[row["mode"]]
    parts = [mode, f"drive {row['drive']}"]
    if row["follow"] != "0":
        parts.append(f"follow {row['follow']}")
    if row["mix"] != "100":
        parts.append(f"mix {row['mix']}")
    parts.append(f"output {row['output']} dB")
    return ", ".join(parts)


def table(render, plugin):
    rows = ["| preset | settings | THD at -18 dBFS | THD at -6 dBFS | H2 - H3 at -6 dBFS | response 20 Hz to 20 kHz | level change at -18 dBFS |",
            "|---|---|---|---|---|---|---|"]
    with tempfile.TemporaryDirectory() as scratch:
        for row in presets():
            f = figures(render, plugin, row["name"], pathlib.Path(scratch))
            rows.append(f"| {row['name']} | {settings(row)} | {f['thd18']:.1f} dB | {f['thd6']:.1f} dB | "
                        f"{balance(f['h2'], f['h3'])} | {decibels(f['low'], 2)} to {decibels(f['high'], 2)} dB | "
                        f"{decibels(f['gain18'], 1)} dB |")
    return "\n".join(rows) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(HERE.parent / "build"))
    parser.add_argument("--render")
    parser.add_argument("--plugin")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    render = args.render or str(build / "tools" / "karvelon-render")
    plugin = args.plugin or str(build / "processor" / "KARVELON_artefacts" / "Release" / "VST3" / "KARVELON.vst3")

    manual = MANUAL.read_text(encoding="utf-8")
    if BEGIN not in manual or END not in manual:
        sys.exit(f"{MANUAL} has no place for the figures (the lines {BEGIN} and {END})")
    before, rest = manual.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    updated = before + BEGIN + "\n" + table(render, plugin) + END + after
    if args.check:
        if updated != manual:
            print(f"FAIL: the preset figures in {MANUAL} are not what the presets measure now; "
                  f"run /usr/bin/python3 presets/preset_figures.py", file=sys.stderr)
            return 1
        print("PASS: the manual's preset figures are current")
        return 0
    MANUAL.write_text(updated, encoding="utf-8")
    print(f"wrote the figures of {len(presets())} presets into {MANUAL}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
