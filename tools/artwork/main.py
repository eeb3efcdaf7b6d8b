#!/usr/bin/python3
"""Draws the page's eight images into ui/. Deterministic: the same inputs give the same files.

    /usr/bin/python3 tools/artwork/main.py            # all images
    /usr/bin/python3 tools/artwork/main.py panel lamp # some of them
    /usr/bin/python3 tools/artwork/main.py --out /tmp/art  # somewhere else
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import knob_body  # noqa: E402
import knob_pointer  # noqa: E402
import lamp  # noqa: E402
import magma  # noqa: E402
import panel  # noqa: E402
import seal  # noqa: E402

UI_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui")

WRITERS = {
    "knob_body.webp": knob_body.write,
    "knob_body_1x.webp": knob_body.write_1x,
    "knob_pointer.webp": knob_pointer.write,
    "panel.webp": panel.write,
    "lamp.webp": lamp.write,
    "magma_a.webp": magma.write_a,
    "magma_b.webp": magma.write_b,
    "seal_brass.png": seal.write,
}


def main(argv):
    out = UI_DIR
    if "--out" in argv:
        i = argv.index("--out")
        out = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    names = [n for n in WRITERS if not argv or any(n.startswith(a) for a in argv)]
    if argv and not names:
        sys.exit("unknown image: " + " ".join(argv))
    os.makedirs(out, exist_ok=True)
    for name in names:
        path = os.path.normpath(os.path.join(out, name))
        WRITERS[name](path)
        print(f"{name}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main(sys.argv[1:])
