#!/usr/bin/python3
"""How much a batch gains from karvelon-render's workers.

Writes 40 one-minute stereo files (48 kHz, 16-bit WAV: a chord of sines with a slow swell and a
little noise, different in each file) to a temporary folder, renders them with --jobs 1 and then
with the default (one worker per core), and prints the two wall times, their ratio and the CPU
time each used. Each render writes 32-bit float WAV; the outputs are removed between the runs, so
both start from the same state, with the inputs in the page cache (read once when written).

usage: batch_speed.py [--tool build/tools/karvelon-render] [--plugin BUNDLE] [--files 40] [--seconds 60]
"""
import argparse
import os
import resource
import shutil
import subprocess
import tempfile
import time
import wave

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))


def write_inputs(folder, files, seconds, rate=48000):
    rng = np.random.default_rng(1)
    t = np.arange(seconds * rate) / rate
    for n in range(files):
        base = 55.0 * 2 ** (n / 12)
        swell = 0.5 + 0.5 * np.sin(2 * np.pi * 0.1 * t)
        left = sum(np.sin(2 * np.pi * base * k * t) / k for k in (1, 2, 3, 5)) * 0.2 * swell
        right = np.roll(left, 37) + 0.01 * rng.standard_normal(t.size)
        frames = np.clip(np.stack([left, right], axis=1), -1, 1)
        with wave.open(os.path.join(folder, f"take-{n:02d}.wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes((frames * 32767).astype("<i2").tobytes())


def timed_batch(tool, plugin, inputs, outputs, jobs):
    shutil.rmtree(outputs, ignore_errors=True)
    command = [tool, "--plugin", plugin, "--quiet", "--mode", "A", "--drive", "60", "--out-dir", outputs, inputs]
    if jobs is not None:
        command[1:1] = ["--jobs", str(jobs)]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise SystemExit(f"render failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # The cores the render kept busy on average: on a loaded machine the ratio of wall times says
    # more about the other work than about the tool, and this shows how much of it ran in parallel.
    summary = f"{cpu:.1f} s of CPU, {cpu / elapsed:.2f} cores busy; " + result.stdout.strip().splitlines()[-1]
    return elapsed, summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(root, "build/tools/karvelon-render"))
    parser.add_argument("--plugin", default=os.path.join(root, "build/processor/KARVELON_artefacts/Release/VST3/KARVELON.vst3"))
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="karvelon-batch-") as folder:
        inputs = os.path.join(folder, "in")
        outputs = os.path.join(folder, "out")
        os.mkdir(inputs)
        write_inputs(inputs, args.files, args.seconds)
        one, one_summary = timed_batch(args.tool, args.plugin, inputs, outputs, 1)
        default, default_summary = timed_batch(args.tool, args.plugin, inputs, outputs, None)
        print(f"--jobs 1:  {one:.1f} s   ({one_summary})")
        print(f"default:   {default:.1f} s   ({default_summary})")
        print(f"ratio default / --jobs 1: {default / one:.2f} on {os.cpu_count()} cores, load average before: "
              f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
