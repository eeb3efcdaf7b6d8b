"""Writes or checks the engine's generated tables.

    cd tools && /usr/bin/python3 -m tablegen generate      # rewrite the tables
    /usr/bin/python3 tools/tablegen/main.py --check         # exit 1 if a committed table differs

Each table module provides generated_files(): {path relative to the repository root: text}.
"""

import argparse
import sys
from pathlib import Path

if __package__ in (None, ""):
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from tablegen import curves, mode_a_filters  # noqa: E402
from tablegen import mode_b  # noqa: E402
from tablegen import mode_c  # noqa: E402
from tablegen import latency  # noqa: E402

TABLE_MODULES = [curves, mode_a_filters, mode_b, mode_c, latency]
REPOSITORY_ROOT = Path(__file__).resolve().parents[2]


def generated_files():
    files = {}
    for module in TABLE_MODULES:
        files.update(module.generated_files())
    return files


def main(argv=None):
    parser = argparse.ArgumentParser(prog="tablegen", description=__doc__.splitlines()[0])
    parser.add_argument("command", nargs="?", choices=["generate", "check"], default="generate")
    parser.add_argument("--check", action="store_true", help="same as the check command")
    parser.add_argument("--root", type=Path, default=REPOSITORY_ROOT,
                        help="repository root (default: the one holding this tool)")
    args = parser.parse_args(argv)
    checking = args.check or args.command == "check"

    stale = []
    for relative, text in generated_files().items():
        path = args.root / relative
        if checking:
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                stale.append(relative)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            print(f"tablegen: wrote {relative}")

    for relative in stale:
        print(f"tablegen: {relative} differs from what the generator makes; "
              f"run: {curves.emit.REMAKE}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
