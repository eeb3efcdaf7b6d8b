#!/usr/bin/python3
"""The web view's library names are listed once, in editor/linux/WebViewLibraries.h. The JUCE patch
that teaches JUCE's backend the run-time names, and the package's dependency script, keep copies of
their own; this fails when either disagrees with the list.

usage: web_view_library_names_test.py SOURCE_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

PAIR = re.compile(r'\{\s*"(lib[^"]+)",\s*"(lib[^"]+)"\s*\}')


def header_sets(header_text):
    """Each named set of the header, in its order, as (development name, run-time name) pairs."""
    sets = {}
    for name, body in re.findall(r'LibraryNames\s+(\w+)\[\]\s*\{(.*?)\};', header_text, re.S):
        sets[name] = PAIR.findall(body)
    return sets


def main():
    root = Path(sys.argv[1])
    sets = header_sets((root / "editor/linux/WebViewLibraries.h").read_text())
    failures = []
    expected_sets = {"toolkitLibraries", "webKit41Libraries", "webKit40Libraries"}
    if set(sets) != expected_sets or not all(sets.values()):
        failures.append(f"the header's sets are {sorted(sets)}, expected {sorted(expected_sets)}, none empty")
    listed = [pair for name in ("toolkitLibraries", "webKit41Libraries", "webKit40Libraries")
              for pair in sets.get(name, [])]

    # The patch adds both names of every library, in the order JUCE opens them (GTK and GLib, then
    # the 4.1 set, then the 4.0 set), and removes JUCE's own list of the development names.
    patch = (root / "scripts/juce-patches/web-view-runtime-library-names.patch").read_text().splitlines()
    added = [pair for line in patch if line.startswith("+") for pair in PAIR.findall(line)]
    removed = [name for line in patch if line.startswith("-") for name in re.findall(r'"(lib[^"]+\.so)"', line)]
    if added != listed:
        failures.append(f"the JUCE patch opens {added}, the list says {listed}")
    if removed != [development for development, _ in listed]:
        failures.append(f"the JUCE patch replaces {removed}, the list's development names are "
                        f"{[development for development, _ in listed]}")

    # The dependency script links a stand-in against the pkg-config modules it names; those must
    # bring every library the editor opens when WebKitGTK 4.1 is there.
    script = (root / "packaging/web_view_depends.sh").read_text()
    modules = re.search(r'pkg-config --libs ([^)]*)\)', script)
    if modules is None:
        failures.append("packaging/web_view_depends.sh names no pkg-config modules")
    else:
        flags = subprocess.run(["pkg-config", "--libs", *modules.group(1).split()], check=True,
                               capture_output=True, text=True).stdout.split()
        for development, _ in sets.get("toolkitLibraries", []) + sets.get("webKit41Libraries", []):
            flag = "-l" + development[len("lib"):-len(".so")]
            if flag not in flags:
                failures.append(f"packaging/web_view_depends.sh links no {development} ({flag} not in {flags})")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"the JUCE patch and the dependency script agree with the {len(listed)} listed libraries")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
