#!/usr/bin/python3
"""Writes the drive knob's pointer positions into the page as a literal table, or checks them.

    /usr/bin/python3 tools/artwork/pointer_table.py --write ui/index.html
    /usr/bin/python3 tools/artwork/pointer_table.py --check ui/index.html
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import knob_geometry as geo  # noqa: E402

PAIRS_PER_LINE = 8
INDENT = "    "
TABLE = re.compile(r"(\n([ \t]*)pointerXY: \[\n)((?:.*\n)*?)([ \t]*\],?\n)")


def js_number(v):
    return str(int(v)) if float(v).is_integer() else repr(float(v))


def literal(indent):
    pairs = [f"[{js_number(x)}, {js_number(y)}]" for x, y in geo.pointer_table()]
    lines = [", ".join(pairs[i:i + PAIRS_PER_LINE]) for i in range(0, len(pairs), PAIRS_PER_LINE)]
    return ",\n".join(indent + INDENT + line for line in lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", metavar="HTML")
    mode.add_argument("--check", metavar="HTML")
    args = ap.parse_args()
    path = args.write or args.check
    with open(path, encoding="utf-8") as f:
        html = f.read()
    found = TABLE.search(html)
    if not found:
        sys.exit(f"{path}: no pointerXY table")
    wanted = literal(found.group(2))
    if args.check:
        if found.group(3) != wanted:
            sys.exit(f"{path}: pointerXY differs from the pointer rule; run --write")
        print(f"{path}: pointerXY holds the {geo.FRAMES} positions of the pointer rule")
        return
    html = html[:found.start(3)] + wanted + html[found.end(3):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(html)


if __name__ == "__main__":
    main()
