#!/usr/bin/python3
"""Installs what users install into a clean Debian 12 or 13 system and uses KARVELON there as a user would.

Usage (on an X display that accepts every local client, e.g. xvfb-run -s "-ac ..."; as root):
    run_clean_root_test.py --release 12|13 PACKAGE.deb ARCHIVE.tar.gz BUILD_DIR CHROMIUM_REFERENCE.png SCREENSHOT_DIR

The clean system is a root of that Debian release made by debootstrap (--variant=minbase) from the
Debian mirror this machine's apt uses, kept in $XDG_CACHE_HOME/karvelon (default ~/.cache/karvelon)
for later runs together with the packages apt downloads into it. Each run works on a throw-away
overlay over the cached root, in a private mount namespace, so the cached root stays as debootstrap
made it. Everything installed there comes from that release's own packages. Inside:

1. apt installs the package, its dependencies resolved from the mirror (no recommended packages);
   no -dev package may be installed then.
2. karvelon-render from /usr/bin, finding /usr/lib/vst3/KARVELON.vst3 by itself, renders a file; the
   output equals the build tree's render of the same file sample for sample.
3. The editor, opened through JUCE's VST3 hosting (the build's hosted editor tests, copied in), shows
   the page as Chromium draws it; with no display it shows its message and the host keeps running.
4. apt installs the tools the LV2 checks drive (lilv-utils, jalv, jackd2): lv2ls and lv2info find
   the plug-in in /usr/lib/lv2, and jalv.gtk3 shows the editor as Chromium draws the page.
5. apt installs that release's Ardour (7 on Debian 12, 8 on Debian 13). Its scanner lists the VST3
   in /usr/lib/vst3, where Ardour looks by default, and in a headless session it records the dummy
   backend's sines through KARVELON, reloads the session and exports (tests/host/ardour/
   run_ardour_test.py --root, Ardour running inside): the exports line up with the dry take, mix 0
   nulls against it, mode A has its small-signal gain and equals the build tree's render. apt
   removes Ardour again.
6. Removing the package leaves nothing of it in /usr/lib/vst3, /usr/lib/lv2 or /usr/bin.
7. Now without the package, the portable archive's install script installs KARVELON for the user
   (~/.vst3, ~/.lv2, ~/.local/bin): lv2ls finds it by the default LV2 path, jalv.gtk3 shows its
   editor, karvelon-render from ~/.local/bin finds the VST3 by itself and renders as the build tree
   does; a second run changes nothing, and uninstalling leaves the home folder as it was.

Exits non-zero naming what went wrong; the screenshots are kept in SCREENSHOT_DIR.
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
SOURCE_ROOT = HERE.parent.parent
SUITES = {"12": "bookworm", "13": "trixie"}
INSIDE_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# The tools the LV2 checks drive; they come after the package, so that it alone must bring what
# the plug-in and its editor need.
LV2_TOOLS = {"12": ["lilv-utils", "jalv", "jackd2"],
             # Debian 13 moved JACK's command-line tools (jack_wait among them) to their own package.
             "13": ["lilv-utils", "jalv", "jackd2", "jack-example-tools"]}
RENDER_SETTINGS = ["--mode", "C", "--drive", "60", "--follow", "30", "--mix", "90"]


class TestFailure(Exception):
    pass


RELEASE = "12"


def log(message):
    print(f"clean Debian {RELEASE}: {message}", flush=True)


def run(command, timeout=900, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=timeout, **kwargs)
    if result.returncode != 0:
        raise TestFailure(f"{' '.join(map(str, command))}: exit code {result.returncode}\n"
                          f"{result.stdout[-4000:]}{result.stderr[-4000:]}")
    return result.stdout


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "karvelon"


def cached_root(cache, release):
    """The clean Debian root, made once by debootstrap and then kept."""
    suite = SUITES[release]
    root = cache / f"debian-{release}-minbase"
    if (root / ".karvelon-complete").is_file():
        return root
    mirror = run(["bash", SOURCE_ROOT / "scripts/debian_mirror.sh"]).strip()
    partial = cache / f"debian-{release}-minbase.partial"
    shutil.rmtree(partial, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    log(f"making a clean Debian {release} root with debootstrap from {mirror} (once; kept in {root})")
    started = time.monotonic()
    run(["debootstrap", "--variant=minbase", suite, partial, mirror], timeout=1800)
    (partial / ".karvelon-complete").write_text(f"debootstrap --variant=minbase {suite} {mirror}\n")
    partial.rename(root)
    log(f"debootstrap took {time.monotonic() - started:.0f} s")
    return root


def mounts_below(folder):
    """The mount points at or below a folder, as this process's mount namespace has them."""
    found = []
    with open("/proc/self/mountinfo") as mountinfo:
        for line in mountinfo:
            # The mount point is the fifth field, with spaces and the like written as octal escapes.
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
            if point == str(folder) or point.startswith(str(folder) + "/"):
                found.append(point)
    return found


class Overlay:
    """A writable system over the cached root; everything written goes into a scratch layer that is
    removed afterwards. Mounts are made in this process's private mount namespace."""

    def __init__(self, lower, cache, release):
        self.scratch = Path(tempfile.mkdtemp(prefix="karvelon-clean-root-"))
        self.root = self.scratch / "root"
        for name in ("upper", "work", "root"):
            (self.scratch / name).mkdir()
        run(["mount", "-t", "overlay", "overlay", "-o",
             f"lowerdir={lower},upperdir={self.scratch / 'upper'},workdir={self.scratch / 'work'}", self.root])
        run(["mount", "-t", "proc", "proc", self.root / "proc"])
        run(["mount", "-t", "sysfs", "sysfs", self.root / "sys"])
        run(["mount", "--rbind", "/dev", self.root / "dev"])
        # Downloaded packages are kept between runs.
        archives = cache / f"apt-archives-debian-{release}"
        (archives / "partial").mkdir(parents=True, exist_ok=True)
        run(["mount", "--bind", archives, self.root / "var/cache/apt/archives"])
        shutil.copyfile("/etc/resolv.conf", self.root / "etc/resolv.conf")
        # No service starts inside (a package's scripts may try).
        policy = self.root / "usr/sbin/policy-rc.d"
        policy.write_text("#!/bin/sh\nexit 101\n")
        policy.chmod(0o755)

    def outside(self, path):
        return self.root / Path(path).relative_to("/")

    def environment(self, **extra):
        env = {"PATH": INSIDE_PATH, "HOME": "/root", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive",
               "DISPLAY": os.environ.get("DISPLAY", "")}
        env.update(extra)
        return env

    def run(self, command, env=None, timeout=900):
        return run(["/usr/sbin/chroot", self.root, *command], env=env or self.environment(), timeout=timeout)

    def apt_install(self, *packages):
        self.run(["apt-get", "-q", "-y", "--no-install-recommends", "install", *packages], timeout=1800)

    def close(self):
        """Unmounts everything below the scratch folder, and removes the folder only once nothing
        is mounted there: it holds a bind of this machine's /dev, whose device nodes a removal
        through a mount still in place would delete."""
        result = subprocess.run(["umount", "-R", str(self.root)], capture_output=True, text=True)
        if result.returncode != 0:
            # A process may still hold a file below: detach the tree from the namespace at once.
            result = subprocess.run(["umount", "-R", "-l", str(self.root)], capture_output=True, text=True)
        still = mounts_below(self.scratch)
        if result.returncode != 0 or still:
            raise TestFailure(f"could not unmount {', '.join(still) or self.root} ({result.stderr.strip()}); "
                              f"{self.scratch} is left as it is")
        shutil.rmtree(self.scratch)


def wav_samples(path):
    """The data chunk of a WAV file: the samples as stored."""
    data = Path(path).read_bytes()
    position = 12
    while position + 8 <= len(data):
        name, size = data[position:position + 4], int.from_bytes(data[position + 4:position + 8], "little")
        if name == b"data":
            return data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    raise TestFailure(f"{path} has no data chunk")


def write_test_input(path, rate=48000, seconds=2.0):
    """A stereo 24-bit WAV: a chirp, a burst of seeded noise and silence."""
    rng = np.random.default_rng(7)
    t = np.arange(int(rate * seconds)) / rate
    chirp = 0.5 * np.sin(2 * np.pi * (60 * t + 2000 * t * t))
    noise = np.where((t > 0.8) & (t < 1.2), 0.3 * rng.standard_normal(t.size), 0.0)
    signal = np.stack([chirp + noise, 0.7 * chirp - noise], axis=1)
    signal[t > 1.6] = 0.0
    frames = np.clip(np.round(signal * (2 ** 23 - 1)), -(2 ** 23), 2 ** 23 - 1).astype("<i4")
    payload = b"".join(int(v).to_bytes(4, "little", signed=True)[:3] for v in frames.reshape(-1))
    header = (b"RIFF" + (36 + len(payload)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
              + (1).to_bytes(2, "little") + (2).to_bytes(2, "little") + rate.to_bytes(4, "little")
              + (rate * 6).to_bytes(4, "little") + (6).to_bytes(2, "little") + (24).to_bytes(2, "little")
              + b"data" + len(payload).to_bytes(4, "little"))
    Path(path).write_bytes(header + payload)


def check_without_web_view(system, archive, build, screenshots):
    system.run(["apt-get", "-q", "update"])
    system.apt_install("libx11-6", "libfreetype6", "libfontconfig1")
    shutil.copyfile(archive, system.outside("/tmp/karvelon.tar.gz"))
    system.run(["tar", "-xzf", "/tmp/karvelon.tar.gz", "-C", "/tmp"])
    bundle = next(system.outside("/tmp").glob("karvelon-*-linux-x86_64/KARVELON.vst3"))
    output, _ = run_hosted_editor_test(system, build, "/" + str(bundle.relative_to(system.root)),
                                       "WithoutWebKitShowsItsMessage", screenshots, "without-webkit")
    if "[  SKIPPED ]" in output or "[  PASSED  ] 1 test" not in output:
        raise TestFailure(f"the editor without WebKit was not checked:\n{output[-2000:]}")
    system.run(["rm", "-rf", "/tmp/karvelon.tar.gz", "/" + str(bundle.parent.relative_to(system.root))])
    log("without WebKit the plug-in loads and its editor shows its message")


def install_package(system, package):
    shutil.copyfile(package, system.outside("/tmp/karvelon.deb"))
    system.run(["apt-get", "-q", "update"])
    started = time.monotonic()
    system.apt_install("/tmp/karvelon.deb")
    log(f"apt installed the package and its dependencies in {time.monotonic() - started:.0f} s")
    installed = system.run(["dpkg-query", "-W", "-f", "${Package}\\n"]).split()
    development = [p for p in installed if p.endswith("-dev")]
    if development:
        raise TestFailure(f"development packages came with the package: {development}")
    for path in ("/usr/lib/vst3/KARVELON.vst3/Contents/x86_64-linux/KARVELON.so", "/usr/lib/lv2/KARVELON.lv2/manifest.ttl",
                 "/usr/bin/karvelon-render", "/usr/share/doc/karvelon/copyright"):
        if not system.outside(path).is_file():
            raise TestFailure(f"the package did not install {path}")


def check_render(system, build, command="karvelon-render"):
    write_test_input(system.outside("/tmp/in.wav"))
    # No --plugin: the command finds the installed bundle where hosts look.
    system.run([command, "--quiet", *RENDER_SETTINGS, "/tmp/in.wav", "/tmp/out.wav"])
    reference = system.scratch / "build-render.wav"
    run([build / "tools/karvelon-render", "--quiet", "--plugin",
         build / "processor/KARVELON_artefacts/Release/VST3/KARVELON.vst3", *RENDER_SETTINGS,
         system.outside("/tmp/in.wav"), reference])
    inside, outside = wav_samples(system.outside("/tmp/out.wav")), wav_samples(reference)
    if len(inside) != len(outside) or inside != outside:
        raise TestFailure("karvelon-render in the clean system does not give the build tree's output sample for sample")
    log(f"{command} matches the build tree's render ({len(inside) // 8} stereo samples)")


def check_reports(system, command="karvelon-render"):
    """The analysis and the demo on a system where the package's suggested python3-matplotlib is
    not installed: the figures are written with a warning, and the demo goes through every setting."""
    result = subprocess.run(["/usr/sbin/chroot", system.root, command, "--mode", "B", "--drive", "50",
                             "--analyse", "/tmp/analysis"], env=system.environment(), capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0 or not system.outside("/tmp/analysis/analysis.json").is_file():
        raise TestFailure(f"--analyse without matplotlib: exit {result.returncode}\n{result.stderr[-2000:]}")
    if system.outside("/tmp/analysis/analysis.png").exists() or "matplotlib" not in result.stderr:
        raise TestFailure(f"--analyse without matplotlib wrote a picture or gave no warning:\n{result.stderr[-2000:]}")
    result = subprocess.run(["/usr/sbin/chroot", system.root, command, "--quiet", "--demo", "/tmp/demo"],
                            env=system.environment(), capture_output=True, text=True, timeout=1200)
    figures = sorted(p.name for p in system.outside("/tmp/demo").glob("*.json"))
    renders = sorted(p.name for p in system.outside("/tmp/demo").glob("*.wav"))
    if result.returncode != 0 or len(figures) < 8 or len(renders) != len(figures) + 1:
        raise TestFailure(f"--demo without matplotlib: exit {result.returncode}, {len(renders)} renders, "
                          f"{len(figures)} reports\n{result.stderr[-2000:]}")
    log(f"--analyse writes its figures and --demo its {len(figures)} settings, each with a warning for the picture")


def run_hosted_editor_test(system, build, bundle, test, screenshots, shot_name, **extra):
    """Runs one of the build's hosted editor tests (copied in) inside the system on the bundle
    there, keeping its screenshot as clean-root-debian-N-SHOT_NAME-560x360.png. Returns its output
    and the environment it ran with."""
    tests = system.outside("/opt/karvelon-tests")
    tests.mkdir(parents=True, exist_ok=True)
    shutil.copy2(build / "tests/hosted_editor_tests", tests)
    shot = tests / f"{shot_name}-560x360.png"
    env = system.environment(KARVELON_TEST_VST3_BUNDLE=bundle, KARVELON_WINDOW_SCREENSHOT=f"/opt/karvelon-tests/{shot.name}",
                             **extra)
    try:
        output = system.run(["/opt/karvelon-tests/hosted_editor_tests", f"--gtest_filter=HostedEditorTest.{test}"],
                            env=env, timeout=300)
    finally:
        if shot.is_file():
            shutil.copyfile(shot, screenshots / f"clean-root-debian-{RELEASE}-{shot_name}-560x360.png")
    return output, env


def check_vst3_editor(system, build, reference, screenshots):
    system.outside("/opt/karvelon-tests").mkdir(parents=True, exist_ok=True)
    shutil.copyfile(reference, system.outside("/opt/karvelon-tests/chromium-560x360.png"))
    output, env = run_hosted_editor_test(system, build, "/usr/lib/vst3/KARVELON.vst3", "ShowsThePageAsChromiumDrawsIt",
                                         screenshots, "vst3",
                                         KARVELON_PAGE_REFERENCE="/opt/karvelon-tests/chromium-560x360.png")
    log("the VST3 editor shows the page: " + next((l for l in output.splitlines() if "against Chromium" in l), ""))

    no_display = {k: v for k, v in env.items() if k != "DISPLAY"}
    system.run(["/opt/karvelon-tests/hosted_editor_tests",
                "--gtest_filter=HostedEditorWithoutDisplay.HostKeepsRunningAndTheEditorComesAndGoes"],
               env=no_display, timeout=300)
    log("without a display the editor shows its message and the host keeps running")


def check_lv2(system, reference, screenshots, bundle="/usr/lib/lv2/KARVELON.lv2", name="jalv"):
    system.apt_install(*LV2_TOOLS[RELEASE])
    output = run(["/usr/bin/python3", SOURCE_ROOT / "tests/host/lv2/run_lv2info_test.py", "--root", system.root,
                  bundle])
    log(output.strip())
    output = run(["/usr/bin/python3", SOURCE_ROOT / "tests/host/lv2/run_jalv_editor_test.py", "--root", system.root,
                  bundle, reference, screenshots / f"clean-root-debian-{RELEASE}-{name}-560x360.png"], timeout=300)
    log(" ".join(output.split("\n")).strip())


def plugin_folders(system):
    return {folder: sorted(p.name for p in system.outside(folder).glob("*"))
            for folder in ("/usr/lib/vst3", "/usr/lib/lv2")}


def check_ardour(system, build):
    """Ardour from the release's own packages with the VST3 the package installed (see step 5).
    Ardour goes again afterwards: its own LV2 plug-ins in /usr/lib/lv2 would keep the folder
    there when the package is removed."""
    before = plugin_folders(system)
    started = time.monotonic()
    system.apt_install("ardour")
    installed = time.monotonic()
    version = system.run(["dpkg-query", "-W", "-f", "${Version}", "ardour"]).strip()
    log(f"apt installed Ardour {version} in {installed - started:.0f} s")
    # Bounded by its own timeouts and retries; this is only the backstop.
    output = run(["/usr/bin/python3", SOURCE_ROOT / "tests/host/ardour/run_ardour_test.py", "--root", system.root,
                  "--installed", "/usr/lib/vst3/KARVELON.vst3", build / "tools/karvelon-render",
                  build / "processor/KARVELON_artefacts/Release/VST3/KARVELON.vst3"], timeout=1500)
    for line in output.strip().splitlines():
        log(f"Ardour: {line}")
    ran = time.monotonic()
    log(f"Ardour's scan, recording, reload and exports took {ran - installed:.0f} s")
    system.run(["apt-get", "-q", "-y", "purge", "--autoremove", "ardour"])
    if plugin_folders(system) != before:
        raise TestFailure(f"removing Ardour left the plug-in folders as {plugin_folders(system)}, not {before}")
    log(f"apt removed Ardour again in {time.monotonic() - ran:.0f} s")


def check_removal(system):
    # Every file and folder the package installed, as dpkg knows them, except the folders it shares.
    shared = {"/", "/.", "/usr", "/usr/bin", "/usr/lib", "/usr/share", "/usr/share/doc", "/usr/share/man",
              "/usr/share/man/man1", "/usr/share/lintian", "/usr/share/lintian/overrides"}
    installed = [p for p in system.run(["dpkg-query", "-L", "karvelon"]).split("\n") if p and p not in shared]
    system.run(["apt-get", "-q", "-y", "remove", "karvelon"])
    remaining = [p for p in installed if os.path.lexists(system.outside(p))]
    if remaining:
        raise TestFailure(f"removing the package left what it installed: {remaining}")
    left = [str(p) for folder in ("/usr/lib/vst3", "/usr/lib/lv2", "/usr/bin")
            for p in (system.outside(folder).glob("*") if system.outside(folder).is_dir() else [])
            if "karvelon" in p.name.lower()]
    if system.outside("/usr/lib/vst3").is_dir() and any(system.outside("/usr/lib/vst3").iterdir()):
        left.append("/usr/lib/vst3 is not empty")
    if left:
        raise TestFailure(f"removing the package left: {left}")
    log("removing the package leaves nothing behind")


def home_listing(system):
    home = system.outside("/root")
    return sorted(str(p.relative_to(home)) for p in home.rglob("*"))


def check_archive(system, archive, build, reference, screenshots):
    """The archive in the same system, now without the package: installed for the user (root's
    home, as root is the user here), found by the hosts in the user's folders, removed again."""
    before = home_listing(system)
    shutil.copyfile(archive, system.outside("/tmp/karvelon.tar.gz"))
    system.run(["tar", "-xzf", "/tmp/karvelon.tar.gz", "-C", "/tmp"])
    install = next(system.outside("/tmp").glob("karvelon-*-linux-x86_64/install.sh"))
    script = "/" + str(install.relative_to(system.root))
    log(system.run(["bash", script]).strip().replace("\n", " | "))
    for path in ("/root/.vst3/KARVELON.vst3/Contents/x86_64-linux/KARVELON.so", "/root/.lv2/KARVELON.lv2/manifest.ttl",
                 "/root/.local/bin/karvelon-render"):
        if not system.outside(path).is_file():
            raise TestFailure(f"the archive's install script did not install {path}")
    found = system.run(["lv2ls"])
    if "https://www.dravoaudio.com/plugins/karvelon" not in found:
        raise TestFailure(f"lv2ls does not find the plug-in installed in ~/.lv2: {found}")
    log("lv2ls finds the plug-in in ~/.lv2 by the default LV2 path")
    check_render(system, build, command="/root/.local/bin/karvelon-render")
    check_lv2(system, reference, screenshots, bundle="/root/.lv2/KARVELON.lv2", name="archive-jalv")

    installed = {p: system.outside(p).stat().st_mtime_ns for p in ("/root/.local/bin/karvelon-render",
                                                                      "/root/.lv2/KARVELON.lv2/manifest.ttl")}
    system.run(["bash", script])
    if any(system.outside(p).stat().st_mtime_ns != t for p, t in installed.items()):
        raise TestFailure("a second run of the install script changed installed files")
    system.run(["bash", script, "--uninstall"])
    after = home_listing(system)
    # jalv and its JACK server, run from the tests above, leave their own settings behind.
    left = [p for p in set(after) - set(before) if "karvelon" in p.lower() or p.startswith((".vst3", ".lv2", ".local/bin"))]
    if left:
        raise TestFailure(f"uninstalling left: {sorted(left)}")
    log("the archive installs for the user, runs twice without change, and uninstalls without a trace")


def main():
    global RELEASE
    arguments = sys.argv[1:]
    if arguments[:1] == ["--release"] and len(arguments) > 1:
        RELEASE, arguments = arguments[1], arguments[2:]
    if RELEASE not in SUITES or len(arguments) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    package, archive, build, reference, screenshots = (Path(a).resolve() for a in arguments)
    if os.geteuid() != 0:
        print("FAIL: debootstrap, chroot and the mounts need root", file=sys.stderr)
        return 1
    if os.environ.get("KARVELON_PRIVATE_MOUNTS") != "1":
        # Every mount below lives and dies with this namespace.
        os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, *sys.argv],
                   {**os.environ, "KARVELON_PRIVATE_MOUNTS": "1"})
    for path in (package, archive, reference, build / "tests/hosted_editor_tests", build / "tools/karvelon-render"):
        if not path.is_file():
            print(f"FAIL: {path} is missing", file=sys.stderr)
            return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display (run under xvfb-run)", file=sys.stderr)
        return 1
    screenshots.mkdir(parents=True, exist_ok=True)

    cache = cache_folder()
    cache.mkdir(parents=True, exist_ok=True)
    with open(cache / "clean-root.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        system = None
        try:
            started = time.monotonic()
            system = Overlay(cached_root(cache, RELEASE), cache, RELEASE)
            check_without_web_view(system, archive, build, screenshots)
            install_package(system, package)
            check_render(system, build)
            check_reports(system)
            check_vst3_editor(system, build, reference, screenshots)
            check_lv2(system, reference, screenshots)
            check_ardour(system, build)
            check_removal(system)
            check_archive(system, archive, build, reference, screenshots)
            log(f"all checks took {time.monotonic() - started:.0f} s")
        except (TestFailure, subprocess.TimeoutExpired) as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        finally:
            if system is not None:
                try:
                    system.close()
                except TestFailure as failure:
                    print(f"FAIL: {failure}", file=sys.stderr)
                    return 1
    print(f"PASS: the package and the archive in a clean Debian {RELEASE} system")
    return 0


if __name__ == "__main__":
    sys.exit(main())
