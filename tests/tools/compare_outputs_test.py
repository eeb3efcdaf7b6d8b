#!/usr/bin/python3
"""Runs tools/outputs/compare_outputs.py on small folders whose verdicts are known: equal bits
pass, a NaN against a number, two different NaNs, a step beyond the allowed rounding, a case only
one side has and a case of another length each fail, without the comparison itself failing."""
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

SCRIPT = Path(__file__).resolve().parents[2] / "tools/outputs/compare_outputs.py"
QUIET_NAN, OTHER_NAN = np.uint32(0x7FC00000).view(np.float32), np.uint32(0x7FC00001).view(np.float32)


def write(folder, cases):
    folder.mkdir()
    with open(folder / "outputs.txt", "w") as index:
        for name, samples in cases.items():
            index.write(f"{name} {len(samples) // 2}\n")
    np.concatenate([np.asarray(s, dtype=np.float32) for s in cases.values()]).tofile(folder / "outputs.f32")


def verdict(before, after, *options):
    with tempfile.TemporaryDirectory() as scratch:
        write(Path(scratch) / "before", before)
        write(Path(scratch) / "after", after)
        result = subprocess.run([sys.executable, SCRIPT, *options, f"{scratch}/before", f"{scratch}/after"],
                                capture_output=True, text=True)
    if result.returncode not in (0, 1):
        return f"crashed ({result.returncode}): {result.stderr.strip()[-300:]}"
    return "same" if result.returncode == 0 else "differs"


ONE = np.float32(1.0)
NEXT = np.nextafter(ONE, np.float32(2.0))
CASES = [
    ("equal samples", {"a": [0.5, -0.25]}, {"a": [0.5, -0.25]}, [], "same"),
    ("the same NaN on both sides", {"a": [QUIET_NAN, 0.0]}, {"a": [QUIET_NAN, 0.0]}, [], "same"),
    ("a NaN against a number", {"a": [0.0, 0.0]}, {"a": [QUIET_NAN, 0.0]}, [], "differs"),
    ("a NaN against a number, rounding allowed", {"a": [0.0, 0.0]}, {"a": [QUIET_NAN, 0.0]}, ["--max-ulp", "4"], "differs"),
    ("two different NaNs", {"a": [QUIET_NAN, 0.0]}, {"a": [OTHER_NAN, 0.0]}, [], "differs"),
    ("infinity against a number", {"a": [np.inf, 0.0]}, {"a": [3.0e38, 0.0]}, ["--max-ulp", "4"], "differs"),
    ("one float step, bit for bit asked", {"a": [ONE, 0.0]}, {"a": [NEXT, 0.0]}, [], "differs"),
    ("one float step, one allowed", {"a": [ONE, 0.0]}, {"a": [NEXT, 0.0]}, ["--max-ulp", "1"], "same"),
    ("a case only before", {"a": [0.0, 0.0], "b": [1.0, 1.0]}, {"a": [0.0, 0.0]}, [], "differs"),
    ("a case only after", {"a": [0.0, 0.0]}, {"a": [0.0, 0.0], "b": [1.0, 1.0]}, [], "differs"),
    ("another length", {"a": [0.0, 0.0]}, {"a": [0.0, 0.0, 0.0, 0.0]}, [], "differs"),
]


def main():
    passed = failed = 0
    for name, before, after, options, expected in CASES:
        got = verdict(before, after, *options)
        if got == expected:
            passed += 1
            print(f"ok   {name}: {got}")
        else:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
