#!/usr/bin/python3
"""The package's changelog, as packaging/make_debian_changelog.py makes it from CHANGELOG.md, is
one dpkg reads without a complaint, and carries CHANGELOG.md's releases: their versions (the
newest the project's), dates and every item (what is under "Unreleased" stays out).

usage: debian_changelog_test.py CHANGELOG.md CONTROL PROJECT_VERSION
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
GENERATOR = HERE.parents[1] / "packaging" / "make_debian_changelog.py"


def parsed(path, field, *more):
    run = subprocess.run(["dpkg-parsechangelog", "-l", str(path), "-S", field, *more], capture_output=True, text=True)
    return run.returncode, run.stdout.strip(), run.stderr.strip()


def main():
    changelog, control, project_version = sys.argv[1:4]
    text = Path(changelog).read_text()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        output = Path(scratch) / "changelog"
        subprocess.run(["/usr/bin/python3", str(GENERATOR), changelog, control, str(output)], check=True)
        made = output.read_text()

        releases = re.findall(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4})-(\d{2})-(\d{2})$", text, flags=re.M)
        status, versions, complaints = parsed(output, "Version", "--all")
        if status or complaints:
            failures.append("dpkg-parsechangelog does not read it cleanly (%d): %s" % (status, complaints))
        if versions.split("\n") != [release[0] for release in releases]:
            failures.append("versions %r, CHANGELOG.md has %r" % (versions.split("\n"), [r[0] for r in releases]))
        if not releases or releases[0][0] != project_version:
            failures.append("CHANGELOG.md's newest release is not the project's version " + project_version)
        _, date, _ = parsed(output, "Date")
        if releases and not re.fullmatch(r"\w{3}, %s \w{3} %s 12:00:00 \+0000" % (releases[0][3], releases[0][1]), date):
            failures.append("the newest entry is dated %r, CHANGELOG.md says %s" % (date, "-".join(releases[0][1:])))
        _, maintainer, _ = parsed(output, "Maintainer")
        if "Maintainer: " + maintainer not in Path(control).read_text():
            failures.append("signed by %r, not the control file's Maintainer" % maintainer)
        _, changes, _ = parsed(output, "Changes", "--all")
        flat = " ".join(changes.replace(" .\n", " ").split())
        # What is not released yet stays out of the package.
        released = re.sub(r"^## \[Unreleased\]\n(?:(?!## ).*\n)*", "", text, flags=re.M)
        for item in re.findall(r"^- (.+(?:\n  .+)*)", released, flags=re.M):
            words = " ".join(re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", item).replace("`", "").split())
            if words not in flat:
                failures.append("an item is missing: " + words[:60])
        long_lines = [line for line in made.splitlines() if len(line) > 80]
        if long_lines:
            failures.append("lines over 80 characters (lintian): %r" % long_lines)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("PASS: the Debian changelog reads cleanly and carries CHANGELOG.md's releases (%s)" % versions.replace("\n", ", "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
