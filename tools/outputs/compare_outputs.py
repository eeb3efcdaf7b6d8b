#!/usr/bin/python3
"""Compares two folders written by karvelon-engine-outputs, case by case: how many samples differ,
the largest difference, and that difference against the float rounding of the sample (in units in
the last place). Samples are compared by their bits: a NaN equals only the same NaN, and a NaN or
an infinity against anything else differs without bound. A case only one side has, or of another
length, differs too. Exits 1 when a case differs by more than --max-ulp, 0 otherwise."""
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
        out[name] = data[pos:pos + 2 * length]
        pos += 2 * length
    return [name for name, _ in cases], out


def ulps_apart(a, b):
    """Per sample: 0 where the bits are the same, the difference in float steps at the larger of
    the two where both are finite, and infinity where either is not."""
    same = a.view(np.uint32) == b.view(np.uint32)
    finite = np.isfinite(a) & np.isfinite(b)
    a64, b64 = a.astype(np.float64), b.astype(np.float64)
    with np.errstate(invalid="ignore"):
        step = np.spacing(np.maximum(np.abs(a), np.abs(b))).astype(np.float64)
        ulps = np.abs(a64 - b64) / np.maximum(step, np.finfo(np.float32).tiny)
    return np.where(same, 0.0, np.where(finite, ulps, np.inf))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--max-ulp", type=float, default=0.0,
                        help="largest difference allowed, in float steps at the larger sample (default 0: bit for bit)")
    args = parser.parse_args()
    names_before, before = read(args.before)
    names_after, after = read(args.after)
    names = names_before + [n for n in names_after if n not in before]
    worst_ulp, failed, differing = 0.0, 0, 0
    for name in names:
        if name not in before or name not in after:
            differing += 1
            failed += 1
            print(f"DIFFERS {name}: only in {'after' if name not in before else 'before'}")
            continue
        a, b = before[name], after[name]
        if a.size != b.size:
            differing += 1
            failed += 1
            print(f"DIFFERS {name}: {a.size // 2} samples before, {b.size // 2} after")
            continue
        ulps = ulps_apart(a, b)
        if not np.any(ulps > 0):
            continue
        differing += 1
        largest = float(ulps.max())
        worst_ulp = max(worst_ulp, largest)
        bad = largest > args.max_ulp
        failed += bad
        finite = np.isfinite(ulps)
        largest_difference = (np.abs(a.astype(np.float64) - b.astype(np.float64))[finite].max()
                              if np.all(finite) else float("inf"))
        print(f"{'DIFFERS' if bad else 'rounding'} {name}: {np.count_nonzero(ulps)} samples, "
              f"largest {largest_difference:.3g} ({largest:.1f} ulp)")
    print(f"{len(names)} cases, {differing} differ, largest {worst_ulp:.1f} ulp, {failed} beyond {args.max_ulp} ulp")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
