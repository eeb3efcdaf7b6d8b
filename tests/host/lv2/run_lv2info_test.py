#!/usr/bin/python3
"""Reads the built KARVELON.lv2 with Debian's lilv-utils (lv2ls, lv2info), as LV2 hosts read it.

Usage: run_lv2info_test.py [--root DIR] PATH/TO/KARVELON.lv2

With --root, lv2ls and lv2info run inside the system rooted at DIR (chroot), the bundle's path is
that system's, and LV2_PATH is the bundle's folder alone: what a user's system with only the package
installed offers. Without Debian's LV2 core bundles (lv2-dev, a development package) lilv
has no label for the plug-in's class; its class is then checked in what lilv writes of the plug-in.

Only the built bundle and the LV2 core bundles (for the class names) are on LV2_PATH, so
an installed copy in ~/.lv2 cannot answer instead. Checks what lilv makes of the bundle: the URI,
name, author, class, version, audio ports, latency port, UI, presets (the plug-in's "Default", and
the factory presets where their bundle lies beside the plug-in's) and the eight parameters the
plug-in lets hosts write and read. Exits non-zero naming every difference.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

URI = "https://www.dravoaudio.com/plugins/karvelon"
LV2_CORE_BUNDLES = Path("/usr/lib/lv2")
LV2LS = Path("/usr/bin/lv2ls")
LV2INFO = Path("/usr/bin/lv2info")
EXPECTED_FIELDS = {
    "Name": "KARVELON",
    "Class": "Distortion Plugin",
    "Author": "Dravo Audio",
    "Has latency": "yes, reported by port 6",
    # The maker's web address; the maker has no public mailbox, so lilv must show none.
    "Author Homepage": "https://www.dravoaudio.com",
    "Author Email": None,
}
# The parameter IDs; their names, ranges, defaults and choices are held against the VST3's by
# the host tests, which load both builds.
PARAMETER_IDS = ["mode", "drive", "follow", "mix", "output", "bypass", "aType", "cSens"]


ROOT = None  # the system the tools run in (chroot), or None for this one


def inside(command):
    return ["/usr/sbin/chroot", str(ROOT), *command] if ROOT else command


def outside(path):
    return ROOT / Path(path).relative_to("/") if ROOT else Path(path)


def run(command, env):
    result = subprocess.run(inside([str(c) for c in command]), env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(map(str, command))} exited with {result.returncode}\n{result.stderr}")
    return result.stdout


def ports(info):
    """lv2info's port sections: index -> {field: [values]}."""
    found = {}
    parts = re.split(r"\n\tPort (\d+):\n", info)
    for index, body in zip(parts[1::2], parts[2::2]):
        fields, key = {}, None
        for line in body.splitlines():
            match = re.match(r"\t\t(\w[\w ]*):\s+(.*)$", line)
            if match:
                key = match.group(1)
                fields.setdefault(key, []).append(match.group(2).strip())
            elif key and line.startswith("\t\t ") and line.strip():
                fields[key].append(line.strip())
        found[int(index)] = fields
    return found


def factory_preset_names():
    table = Path(__file__).resolve().parents[3] / "presets" / "factory_presets.tsv"
    rows = [line.split("\t") for line in table.read_text(encoding="utf-8").splitlines()
            if line.strip() and not line.startswith("#")]
    return [row[0] for row in rows[1:]]


def check(bundle):
    failures = []
    core_bundles = (outside(LV2_CORE_BUNDLES) / "core.lv2").is_dir()
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": "/tmp",
           "LV2_PATH": f"{bundle.parent}:{LV2_CORE_BUNDLES}" if core_bundles else str(bundle.parent)}

    listed = run([LV2LS], env).split()
    if listed.count(URI) != 1:
        failures.append(f"lv2ls lists {URI} {listed.count(URI)} times (it lists {listed})")

    info = run([LV2INFO, URI], env)
    for field, expected in EXPECTED_FIELDS.items():
        if field == "Class" and not core_bundles:
            continue
        match = re.search(rf"^\t{re.escape(field)}:\s+(.*)$", info, re.MULTILINE)
        actual = match.group(1).strip() if match else None
        if actual != expected:
            failures.append(f"lv2info {field}: {actual!r}, expected {expected!r}")
    if not re.search(rf"^\t\t{re.escape(URI)}:UI\n\t\t\tClass:\s+http://lv2plug.in/ns/extensions/ui#X11UI$", info, re.MULTILINE):
        failures.append("lv2info shows no X11 UI for the plug-in")
    # The plug-in's one program, "Default"; where the factory presets' bundle is installed beside
    # it (a package or an archive), every factory preset as well.
    block = re.search(r"^\tPresets:\s*\n((?:\t\s+\S.*\n?)+)", info, re.MULTILINE)
    presets = sorted(line.strip() for line in block.group(1).splitlines()) if block else []
    expected = ["Default"]
    if outside(bundle.parent / "KARVELON-presets.lv2").is_dir():
        expected += factory_preset_names()
    if presets != sorted(expected):
        failures.append(f"lv2info shows the presets {presets}, expected {sorted(expected)}")

    by_index = ports(info)
    audio = {(kind, direction): [i for i, f in by_index.items()
                                 if f"http://lv2plug.in/ns/lv2core#{kind}" in f.get("Type", [])
                                 and f"http://lv2plug.in/ns/lv2core#{direction}" in f.get("Type", [])]
             for kind in ("AudioPort",) for direction in ("InputPort", "OutputPort")}
    for (kind, direction), indices in audio.items():
        if len(indices) != 2:
            failures.append(f"{len(indices)} audio {direction}s, expected 2 (stereo)")
    latency = by_index.get(6, {})
    expectations = [("Symbol", "latency"), ("Designation", "http://lv2plug.in/ns/lv2core#latency"),
                    ("Properties", "http://lv2plug.in/ns/lv2core#reportsLatency"),
                    ("Properties", "http://lv2plug.in/ns/lv2core#integer"),
                    ("Type", "http://lv2plug.in/ns/lv2core#OutputPort"),
                    ("Type", "http://lv2plug.in/ns/lv2core#ControlPort")]
    for field, value in expectations:
        if value not in latency.get(field, []):
            failures.append(f"latency port 6: {field} lacks {value} (has {latency.get(field)})")

    # lv2info -p writes what lilv knows of the plug-in as Turtle: the version and the parameters.
    with tempfile.TemporaryDirectory(dir=outside("/tmp")) as work:
        description = Path(work) / "karvelon.ttl"
        run([LV2INFO, "-p", Path("/") / description.relative_to(ROOT) if ROOT else description, URI], env)
        turtle = description.read_text()
    if not re.search(r"\ba\s[^;]*(lv2:DistortionPlugin|<http://lv2plug.in/ns/lv2core#DistortionPlugin>)", turtle):
        failures.append("the description does not make the plug-in an lv2:DistortionPlugin")
    for part in ("minorVersion", "microVersion"):
        if not re.search(rf"lv2:{part} 0 ;", turtle):
            failures.append(f"the description has no lv2:{part} 0 (version 1.0.0)")
    for relation in ("writable", "readable"):
        match = re.search(rf"<http://lv2plug.in/ns/ext/patch#{relation}>(.*?)[;.]\n", turtle, re.DOTALL)
        named = re.findall(rf"<{re.escape(URI)}:(\w+)>", match.group(1)) if match else []
        if sorted(named) != sorted(PARAMETER_IDS):
            failures.append(f"patch:{relation} parameters: {sorted(named)}, expected {sorted(PARAMETER_IDS)}")
    return failures


def main():
    global ROOT
    arguments = sys.argv[1:]
    if arguments[:1] == ["--root"] and len(arguments) > 1:
        ROOT = Path(arguments[1]).resolve()
        arguments = arguments[2:]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    bundle = Path(arguments[0]) if ROOT else Path(arguments[0]).resolve()
    if not (outside(bundle) / "manifest.ttl").is_file():
        print(f"FAIL: {bundle} is not a built LV2 bundle", file=sys.stderr)
        return 1
    missing = [str(t) for t in (LV2LS, LV2INFO) if not outside(t).exists()]
    if ROOT is None and not (LV2_CORE_BUNDLES / "core.lv2").is_dir():
        missing.append(str(LV2_CORE_BUNDLES / "core.lv2"))
    if missing:
        print(f"FAIL: missing {', '.join(missing)}; scripts/bootstrap.sh installs lilv-utils and lv2-dev",
              file=sys.stderr)
        return 1
    failures = check(bundle)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print("PASS: lv2ls and lv2info read KARVELON.lv2")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
