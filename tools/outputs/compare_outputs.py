#!/usr/bin/python3
"""Compares two folders written by karvelon-engine-outputs, case by case: how many samples differ,
the largest difference, and that difference against the float rounding of the sample (in units in
the last place). Exits 1 when a case differs by more than --max-ulp, 0 otherwise."""
import argparse
import sys

import numpy as np


def read(folder):
    cases = []
    with open(f"{folder}/outputs.txt") as index:
        for line in index:
            name, length = line.split()
            cases.append((name, int(length)))
    data = np.fromfile(f"{folder}/outputs.f32", dtype=np.float32)
    out, pos = {}, 0
    for name, length in cases:
        out[name] = data[pos:pos + 2 * length].astype(np.float64)
        pos += 2 * length
    return cases, out


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--max-ulp", type=float, default=0.0,
                        help="largest difference allowed, in float steps at the larger sample (default 0: bit for bit)")
    args = parser.parse_args()
    cases, before = read(args.before)
    _, after = read(args.after)
    worst_ulp, failed, differing = 0.0, 0, 0
    for name, _ in cases:
        a, b = before[name], after[name]
        diff = np.abs(a - b)
        if not np.any(diff > 0):
            continue
        differing += 1
        ulp = np.spacing(np.maximum(np.abs(a), np.abs(b)).astype(np.float32)).astype(np.float64)
        ulps = np.max(diff / np.maximum(ulp, np.finfo(np.float32).tiny))
        worst_ulp = max(worst_ulp, ulps)
        bad = ulps > args.max_ulp
        failed += bad
        print(f"{'DIFFERS' if bad else 'rounding'} {name}: {np.count_nonzero(diff)} samples, largest {diff.max():.3g} ({ulps:.1f} ulp)")
    print(f"{len(cases)} cases, {differing} differ, largest {worst_ulp:.1f} ulp, {failed} beyond {args.max_ulp} ulp")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
