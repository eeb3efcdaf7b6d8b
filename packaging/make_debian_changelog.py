#!/usr/bin/python3
"""Writes the Debian package's changelog from CHANGELOG.md, so that the release history is kept
in one place (make_deb.sh and make_archive.sh run it; the archive takes its file times from it).

usage: make_debian_changelog.py CHANGELOG.md CONTROL OUTPUT

Each release "## [X.Y.Z] - YYYY-MM-DD" becomes an entry for version X.Y.Z, dated noon UTC that
day and signed by the package's Maintainer; its "### Added" (Changed, Fixed, ...) lists become
groups of "  * " lines, wrapped for dpkg and lintian (at most 80 characters a line).
"""

import datetime
import re
import sys
import textwrap
from pathlib import Path

SOURCE = "karvelon"
DISTRIBUTION = "unstable"


def releases(changelog):
    """[(version, date, [(group, [items])])], newest first, as CHANGELOG.md lists them."""
    found = []
    for line in changelog.splitlines():
        release = re.fullmatch(r"## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})", line)
        if release:
            found.append((release.group(1), datetime.date.fromisoformat(release.group(2)), []))
        elif line.startswith("## "):
            if not line.startswith("## [Unreleased]"):
                raise ValueError("not a release heading: " + line)
            found.append(None)  # what is not released yet stays out of the package
        elif found and found[-1] is not None:
            groups = found[-1][2]
            if line.startswith("### "):
                groups.append((line[4:].strip(), []))
            elif line.startswith("- "):
                groups[-1][1].append(line[2:].strip())
            elif line.startswith("  ") and line.strip() and groups and groups[-1][1]:
                groups[-1][1][-1] += " " + line.strip()
    found = [release for release in found if release]
    if not found:
        raise ValueError("CHANGELOG.md names no release (## [X.Y.Z] - YYYY-MM-DD)")
    return found


def maintainer(control):
    match = re.search(r"^Maintainer: (.+)$", control, flags=re.M)
    if not match:
        raise ValueError("the control file names no Maintainer")
    return match.group(1).strip()


def plain(text):
    """Markdown inline text as plain text: code spans and links lose their marks."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "")


def debian_changelog(changelog, control):
    signer = maintainer(control)
    out = []
    for version, date, groups in releases(changelog):
        out += ["%s (%s) %s; urgency=medium" % (SOURCE, version, DISTRIBUTION), ""]
        for index, (group, items) in enumerate(groups):
            if index:
                out.append("")
            out.append("  [ %s ]" % group)
            for item in items:
                out += textwrap.wrap(plain(item), 78, initial_indent="  * ", subsequent_indent="    ",
                                     break_on_hyphens=False)
        noon = datetime.datetime.combine(date, datetime.time(12), tzinfo=datetime.timezone.utc)
        out += ["", " -- %s  %s" % (signer, noon.strftime("%a, %d %b %Y %H:%M:%S %z")), ""]
    return "\n".join(out[:-1]) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    changelog, control, output = sys.argv[1:]
    Path(output).write_text(debian_changelog(Path(changelog).read_text(), Path(control).read_text()))


if __name__ == "__main__":
    main()
