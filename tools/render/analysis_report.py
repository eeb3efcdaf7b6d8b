#!/usr/bin/python3
"""Draws the report of `karvelon-render --analyse` from its JSON file into a PNG.

usage: analysis_report.py REPORT.json OUTPUT.png   (OUTPUT "-": the PNG on standard output)

karvelon-render runs this after measuring; the figures are all in the JSON, this only draws them.
"""
import json
import math
import os
import sys

# karvelon-render takes this exit status for "matplotlib is not installed": the report's figures
# are still in the JSON, so that is a warning there, not a failure.
NO_MATPLOTLIB = 3

try:
    import matplotlib

    matplotlib.use("Agg")  # no display: the report is a file
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, FuncFormatter, MultipleLocator
except ImportError as missing:
    sys.stderr.write(f"matplotlib cannot be imported ({missing}); on Debian it is python3-matplotlib\n")
    sys.exit(NO_MATPLOTLIB)

HARMONIC_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"]


def hertz(value, _position=None):
    if value >= 1000:
        return f"{value / 1000:g}k"
    return f"{value:g}"


def level_axis(axis, label):
    """An input-level axis: -40 to +6 dBFS, a tick every 6 dB, with 0 dBFS among them."""
    axis.set_xlim(-41, 7)
    axis.xaxis.set_major_locator(FixedLocator(range(-36, 7, 6)))
    axis.xaxis.set_minor_locator(MultipleLocator(2))
    axis.set_xlabel(label)


def finish(axis, title):
    axis.set_title(title, fontsize=12, loc="left")
    axis.grid(True, which="major", alpha=0.55)
    axis.grid(True, which="minor", alpha=0.18)


def static_curve(axis, curve):
    inputs = curve["inputDbfs"]
    axis.plot(inputs, inputs, color="0.6", linestyle="--", linewidth=1, label="unity (no change)")
    axis.plot(inputs, curve["outputPeakDbfs"], marker="o", markersize=3.5, label="output peak")
    axis.plot(inputs, curve["outputRmsDbfs"], marker="s", markersize=3, label="output RMS (as sine level)")
    level_axis(axis, "input peak level (dBFS)")
    axis.set_ylabel("output level (dBFS)")
    axis.yaxis.set_major_locator(MultipleLocator(6))
    axis.legend(loc="upper left", fontsize=10)
    finish(axis, f"Static curve: {curve['frequencyHz']:g} Hz bursts, each settled")


def harmonics(axis, data):
    inputs = data["inputDbfs"]
    # THD first, wide and pale, so that the harmonic that makes most of it stays visible on top.
    axis.plot(inputs, data["thdDb"], color="black", alpha=0.45, linewidth=4, label="THD")
    for index, (name, values) in enumerate(data["harmonicsDbc"].items()):
        if any(v is not None for v in values):
            axis.plot(inputs, [v if v is not None else math.nan for v in values], linewidth=1.2,
                      color=HARMONIC_COLOURS[index % len(HARMONIC_COLOURS)], label=name)
    level_axis(axis, "input peak level (dBFS)")
    axis.set_ylabel("level relative to the fundamental (dB)")
    low = min(v for v in data["thdDb"])
    axis.set_ylim(max(-160, math.floor(min(low, -60) / 20) * 20 - 10), 5)
    axis.yaxis.set_major_locator(MultipleLocator(20))
    axis.legend(loc="best", fontsize=9, ncol=3)
    finish(axis, f"Harmonics and THD: {data['frequencyHz']:g} Hz, settled")


def response(axis, data):
    frequencies = data["frequencyHz"]
    magnitude = data["magnitudeDb"]
    axis.semilogx(frequencies, magnitude, color="#1f77b4", linewidth=2, label="magnitude")
    axis.set_xlabel("frequency (Hz)")
    axis.set_ylabel("magnitude (dB)", color="#1f77b4")
    # At least +-3 dB, so that a flat response looks flat instead of magnifying rounding.
    top, bottom = max(magnitude), min(magnitude)
    middle = 0.5 * (top + bottom)
    half = max(3.0, 0.5 * (top - bottom) + 1.0)
    axis.set_ylim(middle - half, middle + half)

    phase_axis = axis.twinx()
    phase_axis.semilogx(frequencies, data["phaseDegrees"], color="#d62728", linewidth=1.4, linestyle="--", label="phase")
    phase_axis.set_ylabel("phase (degrees)", color="#d62728")
    extent = max(10.0, max(abs(p) for p in data["phaseDegrees"]))
    step = 45 if extent > 90 else (15 if extent > 30 else 5)
    extent = math.ceil(extent * 1.1 / step) * step
    phase_axis.set_ylim(-extent, extent)
    phase_axis.yaxis.set_major_locator(MultipleLocator(step))
    # The twin shares the frequency axis and resets its ticks: set them once both exist.
    axis.set_xlim(20, 20000)
    axis.xaxis.set_major_locator(FixedLocator([20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]))
    axis.xaxis.set_major_formatter(FuncFormatter(hertz))
    lines = axis.get_lines() + phase_axis.get_lines()
    axis.legend(lines, [line.get_label() for line in lines], loc="lower left", fontsize=10)
    finish(axis, f"Response at {data['levelDbfs']:g} dBFS, latency removed")


def spectrum(axis, data, sample_rate):
    levels = data["levelDbfs"]
    bin_hz = data["binHz"]
    frequencies = [k * bin_hz for k in range(len(levels))]
    floor = -160
    axis.plot(frequencies, [max(v, floor) for v in levels], color="0.35", linewidth=0.8)
    harmonic = [c for c in data["components"] if c["harmonic"]]
    others = [c for c in data["components"] if not c["harmonic"]]
    axis.plot([c["frequencyHz"] for c in harmonic], [c["levelDbfs"] for c in harmonic], "o", color="#2ca02c",
              markersize=7, label="harmonic (k x tone)")
    axis.plot([c["frequencyHz"] for c in others], [c["levelDbfs"] for c in others], "x", color="#d62728",
              markersize=8, markeredgewidth=2, label="not harmonic (aliased)")
    # Harmonics above their markers, the loudest aliases below theirs (named after the harmonic
    # that folds onto them), each with its level; a label too close to another of its kind is left
    # out, so that those shown stay readable.
    def label(components, limit, name, colour, offset):
        placed = []
        for c in sorted(components, key=lambda c: -c["levelDbfs"]):
            if len(placed) < limit and all(abs(c["frequencyHz"] - f) >= 2500 for f in placed):
                placed.append(c["frequencyHz"])
                axis.annotate(f"{name(c)}\n{c['levelDbfs']:.0f}", (c["frequencyHz"], c["levelDbfs"]), textcoords="offset points",
                              xytext=(0, offset), ha="center", va="bottom" if offset > 0 else "top", fontsize=9, color=colour)

    label(harmonic, 8, lambda c: f"H{c['order']}", "#2ca02c", 7)
    label(others, 4, lambda c: f"H{c['foldedFrom']} alias" if c["foldedFrom"] else "?", "#d62728", -9)
    axis.set_xlim(0, sample_rate / 2)
    axis.xaxis.set_major_locator(MultipleLocator(2000))
    axis.xaxis.set_minor_locator(MultipleLocator(1000))
    axis.xaxis.set_major_formatter(FuncFormatter(hertz))
    axis.set_ylim(floor, 25)
    axis.yaxis.set_major_locator(MultipleLocator(20))
    axis.set_xlabel("frequency (Hz)")
    axis.set_ylabel("level (dBFS, peak of a sine)")
    axis.legend(loc="upper right", fontsize=10)
    worst = max((c["levelDbfs"] for c in others), default=None)
    worst_text = f", loudest alias {worst:.0f} dBFS" if worst is not None else ", no alias above the floor"
    finish(axis, f"Spectrum of {data['frequencyHz'] / 1000:g} kHz at {data['inputDbfs']:g} dBFS{worst_text}")


def drive_sweep(axis, data):
    for series in data["series"]:
        axis.plot(data["drive"], series["outputRmsDbfs"], marker="o", markersize=4,
                  label=f"follow {series['follow']:g} %")
    axis.axhline(data["inputDbfs"], color="0.6", linestyle="--", linewidth=1, label="input level")
    axis.set_xlim(-2, 102)
    axis.xaxis.set_major_locator(MultipleLocator(10))
    axis.set_xlabel("drive (%)")
    axis.set_ylabel("output RMS level (dBFS, as sine level)")
    axis.yaxis.set_major_locator(MultipleLocator(3))
    values = [v for s in data["series"] for v in s["outputRmsDbfs"]] + [data["inputDbfs"]]
    axis.set_ylim(math.floor(min(values)) - 2, math.ceil(max(values)) + 2)
    axis.legend(loc="best", fontsize=10)
    finish(axis, f"Output against drive: {data['frequencyHz']:g} Hz at {data['inputDbfs']:g} dBFS")


def signed(value, unit):
    """+0.00 rather than -0.00 for what rounds to zero."""
    text = f"{value:+.2f}"
    return ("+0.00" if text == "-0.00" else text) + unit


def key_figures(axis, report):
    axis.axis("off")
    curve = report["staticCurve"]
    harm = report["harmonics"]
    resp = report["response"]

    def at(levels, values, level):
        return values[min(range(len(levels)), key=lambda i: abs(levels[i] - level))]

    rows = [("latency", f"{report['latencySamples']} samples ({1000 * report['latencySamples'] / report['sampleRateHz']:.2f} ms)")]
    for level in (-40, -18, -6, 0, 6):
        gain = at(curve["inputDbfs"], curve["outputPeakDbfs"], level) - level
        rows.append((f"peak gain at {level:+d} dBFS", signed(gain, " dB")))
    for level in (-18, -6, 0):
        rows.append((f"THD at {level:+d} dBFS", f"{at(harm['inputDbfs'], harm['thdDb'], level):.1f} dB"))
    magnitude = resp["magnitudeDb"]
    rows.append(("response 20 Hz to 20 kHz", f"{signed(min(magnitude), '')} to {signed(max(magnitude), ' dB')}"))
    others = [c["levelDbfs"] for c in report["spectrum"]["components"] if not c["harmonic"]]
    rows.append(("loudest alias, 7 kHz tone", f"{max(others):.1f} dBFS" if others else "none above floor"))
    table = axis.table(cellText=[[name, value] for name, value in rows], colLabels=["figure", "measured"],
                       cellLoc="left", colWidths=[0.55, 0.45], bbox=(0.0, 0.0, 1.0, 1.0))
    table.auto_set_font_size(False)
    table.set_fontsize(11)
    axis.set_title("Key figures", fontsize=12, loc="left")


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as source:
        report = json.load(source)

    plt.rcParams.update({"font.size": 11, "axes.labelsize": 11, "xtick.labelsize": 10, "ytick.labelsize": 10})
    figure, axes = plt.subplots(2, 3, figsize=(16, 10), dpi=100)
    static_curve(axes[0][0], report["staticCurve"])
    harmonics(axes[0][1], report["harmonics"])
    response(axes[0][2], report["response"])
    spectrum(axes[1][0], report["spectrum"], report["sampleRateHz"])
    drive_sweep(axes[1][1], report["driveSweep"])
    key_figures(axes[1][2], report)
    figure.suptitle(f"KARVELON  {report['title']}", fontsize=15, fontweight="bold")
    figure.tight_layout(rect=(0, 0, 1, 0.96))

    output = sys.argv[2]
    if output == "-":
        figure.savefig(sys.stdout.buffer, format="png", dpi=100)
        sys.stdout.buffer.flush()
        return 0
    # Written beside its final name and moved into place, so that a reader never sees half a file.
    partial = output + ".partial.png"
    figure.savefig(partial, format="png", dpi=100)
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
