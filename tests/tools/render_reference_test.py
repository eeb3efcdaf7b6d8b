#!/usr/bin/python3
"""karvelon-render's reference, its --help and its manual page say the same, and say what the
command does.

usage: render_reference_test.py REFERENCE.md CHANGELOG.md KARVELON_RENDER MAN_PAGE SOURCE_ROOT

- the built command's --help is what the reference makes (a build that missed a change to the
  reference, or help text written by hand, shows here);
- the built manual page, which the package and the archive install, is what the reference makes,
  and man reads it without a warning (lintian's check);
- the options the reference names are the ones the command's parser knows, no more and no fewer,
  and each parameter's range or choices are the parser's; every documented option is accepted.
"""

import difflib
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "render"))
import render_docs  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def differences(expected, actual, what):
    return "\n".join(difflib.unified_diff(expected.splitlines(), actual.splitlines(), "from the reference", what, lineterm=""))


def documented_options(reference):
    """Every option term in the reference (from its lists and its command forms): name -> value."""
    _, _, sections = render_docs.parse(reference)
    options = {}
    for section in sections:
        for kind, content in section.blocks:
            if kind != "items":
                continue
            for item in content:
                if not item.term:
                    continue
                if item.term.startswith("karvelon-render"):
                    for name, value in re.findall(r"(?<![\w-])(--[a-z][\w-]*)(?: ([A-Z]+)\b)?", item.term):
                        options.setdefault(name, value or None)
                elif item.term.startswith("--"):
                    name, _, value = item.term.partition(" ")
                    options[name] = value or None
    return options


def parser_options(root):
    """The options karvelon-render's parser compares its arguments with, and its parameters."""
    source = (root / "tools/render/RenderOptions.cpp").read_text()
    options = set(re.findall(r'arg == "(--[\w-]+)"', source))
    parameters = {}
    table = (root / "tools/render/ParameterArguments.cpp").read_text()
    for pid, choices, low, high in re.findall(r'\{ "(\w+)", "[^"]*", \{([^}]*)\}(?:, (-?[\d.]+)f, (-?[\d.]+)f)? \}', table):
        names = re.findall(r'"([^"]*)"', choices)
        parameters["--" + pid] = "|".join(names) if names else "%g..%g" % (float(low), float(high))
    return options, parameters


def sample_value(value, presets):
    """A value the command accepts for a documented placeholder or range."""
    if value is None:
        return []
    if value == "NAME|FILE":
        return [presets[0]]
    if value in ("N",):
        return ["2"]
    if re.fullmatch(r"[A-Z]+", value):
        return ["somewhere"]
    return [re.split(r"\||\.\.", value)[0]]


def main():
    reference_path, changelog_path, tool, man_path, root = sys.argv[1:6]
    reference = Path(reference_path).read_text()
    root = Path(root)

    help = subprocess.run([tool, "--help"], capture_output=True, text=True)
    check(help.returncode == 0, "karvelon-render --help exited %d" % help.returncode)
    expected_help = render_docs.help_text(reference)
    check(help.stdout == expected_help,
          "karvelon-render --help differs from the reference:\n" + differences(expected_help, help.stdout, "--help"))

    version, date = render_docs.release(Path(changelog_path).read_text())
    expected_man = render_docs.man_page(reference, version, date)
    man = Path(man_path).read_text()
    check(man == expected_man, "the built manual page differs from the reference:\n" + differences(expected_man, man, man_path))
    warnings = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", man_path],
                              capture_output=True, text=True,
                              env={"LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
    check(warnings.returncode == 0 and not warnings.stderr.strip(), "man warns about the manual page:\n" + warnings.stderr)
    check(("KARVELON " + version) in man.splitlines()[0], "the manual page's header does not carry version " + version)

    documented = documented_options(reference)
    options, parameters = parser_options(root)
    known = options | set(parameters) | {"--"}
    check(set(documented) == known,
          "the reference and the parser know different options: only documented %s, only parsed %s"
          % (sorted(set(documented) - known), sorted(known - set(documented))))
    for name, values in parameters.items():
        check(documented.get(name) == values,
              "%s: the reference gives %r, the parser takes %r" % (name, documented.get(name), values))

    presets = subprocess.run([tool, "--list-presets"], capture_output=True, text=True).stdout.split("\n")
    presets = [re.split(r"\s{2,}", line.strip())[0] for line in presets if line.strip()]
    for name, value in documented.items():
        if name in ("--", "--help"):
            continue
        run = subprocess.run([tool, "--help", name] + sample_value(value, presets), capture_output=True, text=True)
        check(run.returncode == 0, "karvelon-render does not take %s %s: %s" % (name, value or "", run.stderr.strip()))

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("PASS: --help, the manual page and the reference agree, and name the options the command takes (%d)" % len(documented))
    return 0


if __name__ == "__main__":
    sys.exit(main())
