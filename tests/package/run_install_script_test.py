#!/usr/bin/python3
"""Tests install.sh, the installer of the portable Linux archive, as a user runs it.

Usage: run_install_script_test.py [ARCHIVE.tar.gz or ARCHIVE_DIR]

The archive as shipped, or an unpacked karvelon-<version>-linux-x86_64 folder. Without it the test makes a
stand-in archive around packaging/archive/install.sh (bundle folders holding a few files, a shell
script for karvelon-render), so that it runs without the build. Each case runs install.sh from
another folder, with HOME a fresh temporary folder and PATH kept, and checks per-user and --prefix
installs, a second run, an update over an older version, uninstalling, and bad input.

Prints a line per case and "N passed, N failed"; exits 1 if any case failed.
"""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent.parent
INSTALL_SCRIPT = SOURCE_ROOT / "packaging" / "archive" / "install.sh"
NOBODY = 65534

# The stand-in archive: path -> (content, mode).
FAKE_PAYLOAD = {
    "KARVELON.vst3/Contents/x86_64-linux/KARVELON.so": (b"\x7fELF stand-in VST3 module", 0o755),
    "KARVELON.vst3/Contents/Resources/moduleinfo.json": (b'{ "Name": "KARVELON" }\n', 0o644),
    "KARVELON.lv2/manifest.ttl": (b"@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n", 0o644),
    "KARVELON.lv2/dsp.ttl": (b"# plug-in\n", 0o644),
    "KARVELON.lv2/ui.ttl": (b"# editor\n", 0o644),
    "KARVELON.lv2/libKARVELON.so": (b"\x7fELF stand-in LV2 module", 0o644),
    "KARVELON-presets.lv2/manifest.ttl": (b"# presets\n", 0o644),
    "KARVELON-presets.lv2/presets.ttl": (b"# preset states\n", 0o644),
    "vst3-presets/Bass Drive.vstpreset": (b"VST3 stand-in preset", 0o644),
    "vst3-presets/Mix Glue.vstpreset": (b"VST3 stand-in preset 2", 0o644),
    "bin/karvelon-render": (b"#!/bin/sh\necho karvelon-render\n", 0o755),
    "share/karvelon/analysis_report.py": (b"#!/usr/bin/python3\nprint('report')\n", 0o755),
    "share/man/man1/karvelon-render.1": (b".TH KARVELON-RENDER 1\n", 0o644),
    "share/doc/karvelon/copyright": (b"Copyright Dravo Audio\n", 0o644),
    "share/doc/karvelon/manual/index.html": (b"<title>KARVELON</title>\n", 0o644),
}
FAKE_LDD = "#!/bin/sh\nprintf '\\tlinux-vdso.so.1 (0x00007ffd)\\n\\tlibebur128.so.1 => not found\\n'\n"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def make_fake_archive(folder):
    for name, (content, mode) in FAKE_PAYLOAD.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        path.chmod(mode)
    (folder / "VERSION").write_text("1.0.0\n")
    shutil.copy(INSTALL_SCRIPT, folder / "install.sh")
    (folder / "install.sh").chmod(0o755)


def make_old_archive(new, folder):
    """An earlier version of `new`: another VERSION, a file the new one dropped, a changed file."""
    shutil.copytree(new, folder, symlinks=True)
    (folder / "VERSION").write_text("0.9.0\n")
    (folder / "KARVELON.vst3/Contents/Resources/old.txt").write_text("only in 0.9.0\n")
    (folder / "vst3-presets/Retired.vstpreset").write_text("a preset only 0.9.0 had\n")
    with open(folder / "share/man/man1/karvelon-render.1", "ab") as page:
        page.write(b".\\\" 0.9.0\n")


def places(base, system):
    """Where the archive's top-level entries go, for a per-user or a system (--prefix) install."""
    if system:
        return {"KARVELON.vst3": base / "lib/vst3/KARVELON.vst3", "KARVELON.lv2": base / "lib/lv2/KARVELON.lv2",
                "KARVELON-presets.lv2": base / "lib/lv2/KARVELON-presets.lv2",
                "vst3-presets": base / "share/vst3/presets/Dravo Audio/KARVELON",
                "bin": base / "bin", "share": base / "share"}
    return {"KARVELON.vst3": base / ".vst3/KARVELON.vst3", "KARVELON.lv2": base / ".lv2/KARVELON.lv2",
            "KARVELON-presets.lv2": base / ".lv2/KARVELON-presets.lv2",
            "vst3-presets": base / ".vst3/presets/Dravo Audio/KARVELON",
            "bin": base / ".local/bin", "share": base / ".local/share"}


def installed_files(archive, where):
    """Installed path -> archive file, for every file install.sh installs."""
    pairs = {}
    for source in sorted(archive.rglob("*")):
        relative = source.relative_to(archive)
        if relative.parts[0] in ("install.sh", "VERSION") or source.is_dir():
            continue
        expect(relative.parts[0] in where, f"the archive holds {relative}, which has no place to go")
        pairs[where[relative.parts[0]].joinpath(*relative.parts[1:])] = source
    return pairs


def manifest_files(where):
    manifest = where["share"] / "karvelon/install-manifest"
    expect(manifest.is_file(), f"{manifest} is missing")
    return {Path(line[2:]) for line in manifest.read_text().splitlines() if line.startswith("f ")}


def check_installed(archive, where):
    pairs = installed_files(archive, where)
    for installed, source in pairs.items():
        expect(installed.is_file() and not installed.is_symlink(), f"{installed} is missing")
        expect(installed.read_bytes() == source.read_bytes(), f"{installed} differs from {source}")
        expect(bool(installed.stat().st_mode & stat.S_IXUSR) == bool(source.stat().st_mode & stat.S_IXUSR),
               f"{installed} has the executable bit of {source} changed")
    expect(os.access(where["bin"] / "karvelon-render", os.X_OK), "karvelon-render is not executable")
    listed = manifest_files(where)
    expect(listed == set(pairs), f"the manifest lists {sorted(map(str, listed ^ set(pairs)))} wrongly")


def tree(root):
    """Everything under root: relative path -> (mode, content digest or link target)."""
    if not root.exists():
        return None
    listing = {}
    for path in sorted(root.rglob("*")):
        info = path.lstat()
        if stat.S_ISLNK(info.st_mode):
            what = os.readlink(path)
        elif stat.S_ISREG(info.st_mode):
            what = hashlib.sha256(path.read_bytes()).hexdigest()
        else:
            what = None
        listing[str(path.relative_to(root))] = (info.st_mode, what)
    return listing


def stamps(root):
    return {str(path): (path.lstat().st_mtime_ns, path.lstat().st_ino) for path in root.rglob("*")}


def add_plugin(home):
    module = home / ".vst3/Other.vst3/Contents/x86_64-linux/Other.so"
    module.parent.mkdir(parents=True)
    module.write_bytes(b"another vendor's plug-in")


def add_user_preset(home):
    """A preset the user saved from a host, in the folder the factory presets share."""
    own = home / ".vst3/presets/Dravo Audio/KARVELON/My Bass.vstpreset"
    own.parent.mkdir(parents=True, exist_ok=True)
    own.write_bytes(b"the user's own preset")


def user_preset_kept_by_update(scratch, archive, old):
    run = Run(scratch, "own preset")
    ok(run(old))
    add_user_preset(run.home)
    ok(run(archive))
    check_installed(archive, places(run.home, False))
    ok(run(archive, "--uninstall"))
    expect(sorted(tree(run.home)) == [".vst3", ".vst3/presets", ".vst3/presets/Dravo Audio",
                                      ".vst3/presets/Dravo Audio/KARVELON",
                                      ".vst3/presets/Dravo Audio/KARVELON/My Bass.vstpreset"],
           f"after updating and uninstalling HOME holds {sorted(tree(run.home))}")


class Run:
    """install.sh runs for one case: a fresh HOME, a working folder away from the archive."""

    def __init__(self, scratch, name, home_name="home"):
        self.folder = scratch / name
        self.home = self.folder / home_name
        self.work = self.folder / "cwd"
        self.home.mkdir(parents=True)
        self.work.mkdir()

    def __call__(self, archive, *args, path_front=None, user=None, cwd=None):
        env = dict(os.environ, HOME=str(self.home))
        if path_front:
            env["PATH"] = f"{path_front}:{env.get('PATH', '')}"
        extra = {"user": user, "group": user, "extra_groups": []} if user is not None else {}
        result = subprocess.run([str(archive / "install.sh"), *map(str, args)], cwd=cwd or self.work, env=env,
                                capture_output=True, text=True, timeout=120, **extra)
        result.output = result.stdout + result.stderr
        return result


def ok(result, what="install.sh"):
    expect(result.returncode == 0, f"{what} exited with {result.returncode}:\n{result.output}")
    return result


# ---------------------------------------------------------------------------------------------
# Cases: each a function of (scratch folder, new archive, old archive)


def per_user_install(scratch, archive, old):
    run = Run(scratch, "per-user")
    result = ok(run(archive))
    check_installed(archive, places(run.home, False))
    expect(f"{run.home}/.local/bin is not on your PATH" in result.output, "no hint that ~/.local/bin is not on PATH")
    with_path = ok(run(archive, path_front=run.home / ".local/bin"))
    expect("not on your PATH" not in with_path.output, "a PATH hint although ~/.local/bin is on PATH")


def second_run_changes_nothing(scratch, archive, old):
    run = Run(scratch, "twice")
    ok(run(archive))
    before = stamps(run.home)
    result = ok(run(archive))
    expect("already installed" in result.output, f"the second run does not say it is installed:\n{result.output}")
    changed = sorted(path for path, stamp in stamps(run.home).items() if before.get(path) != stamp)
    expect(not changed and len(before) == len(stamps(run.home)), f"the second run changed {changed}")


def uninstall_restores(setup, after_install, home_name="home"):
    def case(scratch, archive, old):
        run = Run(scratch, "uninstall", home_name)
        setup(run.home)
        reference = scratch / "uninstall-reference"
        shutil.copytree(run.home, reference, symlinks=True)
        ok(run(archive))
        check_installed(archive, places(run.home, False))
        after_install(run.home)
        after_install(reference)
        result = ok(run(archive, "--uninstall"))
        expect("Removed KARVELON" in result.output, f"uninstalling does not say so:\n{result.output}")
        expect(tree(run.home) == tree(reference),
               f"HOME after uninstalling differs: {sorted(set(tree(run.home)) ^ set(tree(reference)))}")
    return case


def uninstall_nothing(scratch, archive, old):
    run = Run(scratch, "nothing")
    for args, where in (((), run.home), (("--prefix", run.folder / "stage"), run.folder / "stage")):
        result = ok(run(archive, "--uninstall", *args))
        expect(f"KARVELON is not installed in {where}" in result.output, f"no 'not installed' message:\n{result.output}")
    expect(tree(run.home) == {} and not (run.folder / "stage").exists(), "uninstalling nothing changed something")


def update_over_older(scratch, archive, old):
    run = Run(scratch, "update")
    where = places(run.home, False)
    ok(run(old))
    check_installed(old, where)
    ok(run(archive))
    check_installed(archive, where)
    expect(not (where["KARVELON.vst3"] / "Contents/Resources/old.txt").exists(), "old.txt is left behind")
    expect(not (where["vst3-presets"] / "Retired.vstpreset").exists(), "the preset the update dropped is left behind")
    leftovers = [name for name in tree(run.home) if ".new." in name or ".old." in name]
    expect(not leftovers, f"temporary folders are left: {leftovers}")
    ok(run(archive, "--uninstall"))
    expect(tree(run.home) == {}, f"uninstalling the update leaves {sorted(tree(run.home))}")


def prefix_install(make_prefix, args_for):
    def case(scratch, archive, old):
        run = Run(scratch, "prefix")
        prefix = run.folder / "stage dir"
        make_prefix(prefix)
        before = tree(prefix)
        ok(run(archive, *args_for(prefix)))
        check_installed(archive, places(prefix, True))
        expect(tree(run.home) == {}, f"a --prefix install put {sorted(tree(run.home))} in HOME")
        result = ok(run(archive, "--uninstall", *args_for(prefix)))
        expect("Removed KARVELON" in result.output, f"uninstalling does not say so:\n{result.output}")
        expect(tree(prefix) == before, f"the prefix after uninstalling differs from before: {tree(prefix)}")
    return case


def existing_prefix(prefix):
    (prefix / "share/man/man1").mkdir(parents=True)
    (prefix / "share/man/man1/other.1").write_text(".TH OTHER 1\n")
    (prefix / "keep.txt").write_text("keep\n")


def bad_arguments(args, code, stream):
    def case(scratch, archive, old):
        run = Run(scratch, "arguments")
        result = run(archive, *args)
        expect(result.returncode == code, f"exit code {result.returncode}, not {code}:\n{result.output}")
        expect("usage:" in getattr(result, stream), f"no usage on {stream}:\n{result.output}")
        expect(tree(run.home) == {}, f"{args} installed {sorted(tree(run.home))}")
    return case


def missing_library_reported(scratch, archive, old):
    run = Run(scratch, "ldd")
    fake = run.folder / "fake ldd"
    fake.mkdir()
    (fake / "ldd").write_text(FAKE_LDD)
    (fake / "ldd").chmod(0o755)
    result = ok(run(archive, path_front=fake))
    expect("libebur128.so.1" in result.stderr, f"the missing library is not reported:\n{result.output}")
    check_installed(archive, places(run.home, False))


def tampered_manifest(entry):
    def case(scratch, archive, old):
        run = Run(scratch, "tampered")
        precious = run.folder / "outside/precious.txt"
        precious.parent.mkdir()
        precious.write_text("not KARVELON's\n")
        ok(run(archive))
        manifest = places(run.home, False)["share"] / "karvelon/install-manifest"
        with open(manifest, "a") as text:
            text.write(entry(run.home, precious) + "\n")
        before = tree(run.folder)
        result = run(archive, "--uninstall")
        expect(result.returncode != 0, f"uninstalling with a tampered manifest succeeded:\n{result.output}")
        expect(tree(run.folder) == before, "uninstalling with a tampered manifest changed files")
    return case


def unwritable(args_for):
    """As nobody when run as root (root may write anywhere); else into a read-only folder."""
    def case(scratch, archive, old):
        run = Run(scratch, "unwritable")
        prefix = run.folder / "stage"
        prefix.mkdir()
        args = args_for(prefix)
        target = places(Path("/usr/local") if "--system" in args else prefix, True)["KARVELON.vst3"]
        user = NOBODY if os.geteuid() == 0 else None
        if user is None:
            if "--system" in args and os.access("/usr/local", os.W_OK):
                return
            prefix.chmod(0o555)
        else:
            for folder in (scratch.parent, scratch, run.folder, run.work, prefix):
                folder.chmod(0o755)
        expect(not target.exists(), f"{target} exists before the test")
        before = tree(prefix)
        result = run(archive, *args, user=user)
        prefix.chmod(0o755)
        expect(result.returncode == 1, f"exit code {result.returncode}, not 1:\n{result.output}")
        expect("cannot write to" in result.stderr, f"no clear message:\n{result.output}")
        expect(not target.exists() and tree(prefix) == before, "something was installed")
    return case


CASES = [
    ("per-user install puts every file in place", per_user_install),
    ("a second run changes nothing", second_run_changes_nothing),
    ("--uninstall leaves HOME as before", uninstall_restores(lambda home: None, lambda home: None)),
    ("--uninstall keeps ~/.vst3 that held another plug-in", uninstall_restores(add_plugin, lambda home: None)),
    ("--uninstall keeps ~/.vst3 once another plug-in is added", uninstall_restores(lambda home: None, add_plugin)),
    ("install and --uninstall with a space in HOME", uninstall_restores(add_plugin, lambda home: None, "my home")),
    ("--uninstall with nothing installed", uninstall_nothing),
    ("install over an older version", update_over_older),
    ("--uninstall keeps a preset the user saved beside the factory ones",
     uninstall_restores(lambda home: None, add_user_preset)),
    ("an update and --uninstall keep the user's own preset", user_preset_kept_by_update),
    ("--prefix DIR into a used folder", prefix_install(existing_prefix, lambda prefix: ["--prefix", prefix])),
    ("--prefix=DIR into a folder to create", prefix_install(lambda prefix: None, lambda prefix: [f"--prefix={prefix}"])),
    ("unknown option", bad_arguments(["--bogus"], 2, "stderr")),
    ("--prefix without a folder", bad_arguments(["--prefix"], 2, "stderr")),
    ("--system with --prefix", bad_arguments(["--system", "--prefix", "/tmp"], 2, "stderr")),
    ("a stray argument", bad_arguments(["now"], 2, "stderr")),
    ("--help", bad_arguments(["--help"], 0, "stdout")),
    ("a library karvelon-render lacks is reported", missing_library_reported),
    ("a manifest naming a file elsewhere is refused",
     tampered_manifest(lambda home, precious: f"f {precious}")),
    ("a manifest climbing out with .. is refused",
     tampered_manifest(lambda home, precious: f"f {home}/.local/share/karvelon/../../../../{precious.relative_to(home.parent)}")),
    ("--prefix into a folder the user cannot write", unwritable(lambda prefix: ["--prefix", prefix])),
    ("--system without root", unwritable(lambda prefix: ["--system"])),
]


def main():
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="karvelon-install-") as temp:
        temp = Path(temp)
        if len(sys.argv) == 2 and sys.argv[1].endswith(".tar.gz"):
            # The archive as shipped, unpacked as a user unpacks it.
            subprocess.run(["tar", "-xzf", sys.argv[1], "-C", str(temp)], check=True)
            archive = next(temp.glob("karvelon-*-linux-x86_64"))
        elif len(sys.argv) == 2:
            archive = Path(sys.argv[1]).resolve()
        else:
            archive = temp / "karvelon 1.0.0-linux-x86_64"
            make_fake_archive(archive)
        old = temp / "karvelon 0.9.0-linux-x86_64"
        make_old_archive(archive, old)
        for number, (name, case) in enumerate(CASES):
            scratch = temp / f"case {number}"
            scratch.mkdir()
            try:
                case(scratch, archive, old)
            except (Failure, subprocess.TimeoutExpired, OSError) as error:
                failed += 1
                print(f"FAIL {name}: {error}", flush=True)
            else:
                passed += 1
                print(f"ok   {name}", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
