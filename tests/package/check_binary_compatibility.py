#!/usr/bin/python3
"""Checks that KARVELON's shipped binaries load on every x86-64 Linux desktop we support.

Usage: check_binary_compatibility.py FILE...
    Each FILE is a binary, a .deb or a .tar.gz; the ELF files inside packages are checked.

For each binary, from its dynamic section and its version needs (readelf):
- every NEEDED library is one that every supported system has under that name: the C and C++
  runtimes, zlib, X11, FreeType and Fontconfig (karvelon-render may also name libebur128). A
  codec or image library (whose soname differs between releases) or GTK/WebKit (opened at run
  time, never linked) fails;
- no symbol version is newer than Debian 12's and Ubuntu 22.04's runtimes give: GLIBC_2.35,
  GLIBCXX_3.4.30, CXXABI_1.3.13;
- it is linked with full RELRO (GNU_RELRO and BIND_NOW), as dpkg-buildflags' hardening asks.
Prints a line per binary and "N passed, N failed"; exits non-zero on any failure.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

COMMON = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2", "libz.so.1",
          "libX11.so.6", "libfreetype.so.6", "libfontconfig.so.1"}
# The render command measures loudness with libebur128, soname 1 on every distribution that has it.
ALLOWED = {"karvelon-render": COMMON | {"libebur128.so.1"}}
# The newest version of each runtime's symbols that the oldest supported system provides.
CEILINGS = {"GLIBC": (2, 35), "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13), "GCC": (12, 0, 0)}


def readelf(*arguments):
    return subprocess.run(["readelf", "-W", *arguments], capture_output=True, text=True, check=True).stdout


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def problems_of(binary):
    problems = []
    allowed = ALLOWED.get(binary.name, COMMON)
    dynamic = readelf("-d", str(binary))
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    problems += [f"links {lib}, which not every supported system has" for lib in needed if lib not in allowed]

    for name, version in re.findall(r"Name: ([A-Z]+)_([0-9.]+)", readelf("-V", str(binary))):
        ceiling = CEILINGS.get(name)
        if ceiling and tuple(int(p) for p in version.split(".")) > ceiling:
            problems.append(f"needs {name}_{version}, newer than {name}_{'.'.join(map(str, ceiling))}")

    if "GNU_RELRO" not in readelf("-l", str(binary)):
        problems.append("has no GNU_RELRO segment")
    if not re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b|\(FLAGS_1\)\s+.*\bNOW\b", dynamic):
        problems.append("is not linked with BIND_NOW")
    return needed, sorted(set(problems))


def binaries_in(path, scratch):
    if path.suffix == ".deb":
        target = Path(tempfile.mkdtemp(dir=scratch))
        subprocess.run(["dpkg-deb", "-x", str(path), str(target)], check=True)
        path = target
    elif path.name.endswith(".tar.gz"):
        target = Path(tempfile.mkdtemp(dir=scratch))
        subprocess.run(["tar", "-xzf", str(path), "-C", str(target)], check=True)
        path = target
    if path.is_dir():
        return [(p, f"{p.relative_to(path)}") for p in sorted(path.rglob("*")) if p.is_file() and is_elf(p)]
    return [(path, str(path))]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    passed = failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        for argument in sys.argv[1:]:
            found = binaries_in(Path(argument), scratch)
            if not found:
                print(f"FAIL {argument}: no binary in it")
                failed += 1
            for binary, label in found:
                needed, problems = problems_of(binary)
                where = f"{argument}: {label}" if label != argument else label
                if problems:
                    failed += 1
                    print(f"FAIL {where}")
                    for problem in problems:
                        print(f"     {problem}")
                else:
                    passed += 1
                    print(f"ok   {where}: {', '.join(needed)}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
