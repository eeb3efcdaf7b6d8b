#!/usr/bin/python3
"""Opens the LV2 build's editor in jalv's GTK front end (jalv.gtk3), an LV2 host from Debian.

Usage (on an X display, e.g. under xvfb-run):
    run_jalv_editor_test.py [--root DIR] PATH/TO/KARVELON.lv2 CHROMIUM_REFERENCE.png SCREENSHOT.png

With --root, jalv, its JACK server and the plug-in run inside the system rooted at DIR (chroot):
the bundle's path and LV2_PATH are that system's, and only the screenshots and the comparison are
made out here. The display must then accept that system's clients (Xvfb -ac).

jalv runs plug-ins as JACK clients, so a private JACK server with the dummy driver runs for the
test. jalv embeds the plug-in's own UI (the editor with its web page) in its window. The test
waits until the page inside that window looks as Chromium draws it (the reference written by
tests/page/reference_screenshots.mjs, drive at 37.5 there and 0 here, so the knob and its value
are left out), keeps the screenshot, then ends jalv and checks that it exited cleanly and that
the web view's helper process ended with it. Exits non-zero naming what went wrong.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

URI = "https://www.dravoaudio.com/plugins/karvelon"
LV2_CORE_BUNDLES = "/usr/lib/lv2"
PAGE_WIDTH, PAGE_HEIGHT = 560, 360
# Left out of the comparison, in page pixels: the knob and the drive value under it (the
# reference has drive 37.5), and the heat lamp, which animates.
EXCLUDED_BOXES = [(70, 116, 160, 160), (40, 276, 220, 54), (464, 2, 76, 76)]
# The same limits the editor's own window is held to against Chromium: what differs is text,
# which the two engines draw with other fallback fonts (measured here: 1.19 of 255, 0.94%).
MEAN_TOLERANCE, FAR_TOLERANCE, FAR_THRESHOLD = 1.8, 0.014, 48
# The knob cannot be compared pixel for pixel (another drive turns it), but a drawn knob is a lit
# metal body: the share of its box brighter than this luma must be near the reference's (10.3%;
# 10.5% in jalv's window, 0 while the knob's sheet is not yet painted).
KNOB_BOX = EXCLUDED_BOXES[0]
KNOB_BRIGHT_LUMA, KNOB_BRIGHT_SHARE_TOLERANCE = 100, 0.25
PAGE_TIMEOUT_SECONDS = 60
EXIT_TIMEOUT_SECONDS = 20


class TestFailure(Exception):
    pass


class System:
    """Where jalv runs: this system, or the one rooted at a folder (through chroot), with paths
    as that system sees them (inside) and as this process reaches them (outside)."""

    def __init__(self, root=None):
        self.root = root

    def command(self, argv):
        return ["/usr/sbin/chroot", str(self.root), *argv] if self.root else argv

    def outside(self, path):
        return self.root / Path(path).relative_to("/") if self.root else Path(path)

    def mkdtemp(self, prefix):
        inside = Path(tempfile.mkdtemp(prefix=prefix, dir=self.outside("/tmp")))
        return Path("/") / inside.relative_to(self.root) if self.root else inside


def run(command, env, timeout=30):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise TestFailure(f"{' '.join(command)}: exit code {result.returncode}\n{result.stdout}{result.stderr}")
    return result.stdout


def private_env(root, system, server):
    """The user's folders (where the web view keeps its data and its helper) inside the test's own."""
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "DISPLAY": os.environ.get("DISPLAY", ""),
           "HOME": str(root / "home"), "XDG_CONFIG_HOME": str(root / "config"),
           "XDG_DATA_HOME": str(root / "data"), "XDG_CACHE_HOME": str(root / "cache"),
           "TMPDIR": str(root / "tmp"), "JACK_NO_START_SERVER": "1", "JACK_DEFAULT_SERVER": server}
    if "XAUTHORITY" in os.environ and system.root is None:
        env["XAUTHORITY"] = os.environ["XAUTHORITY"]
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
        system.outside(env[key]).mkdir(parents=True)
    return env


def window_of(pid, env):
    """jalv's top-level window, once it is shown."""
    deadline = time.monotonic() + PAGE_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                               capture_output=True, text=True).stdout.split()
        for window in found:
            geometry = dict(line.split("=", 1) for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", window], env=env,
                capture_output=True, text=True).stdout.split())
            if int(geometry.get("WIDTH", 0)) >= PAGE_WIDTH and int(geometry.get("HEIGHT", 0)) >= PAGE_HEIGHT:
                return window
        time.sleep(0.5)
    raise TestFailure(f"jalv showed no window of at least {PAGE_WIDTH} x {PAGE_HEIGHT} within {PAGE_TIMEOUT_SECONDS} s")


def page_in(window, env, path):
    """The page's pixels: jalv puts its menu bar above the plug-in's UI, which fills the rest."""
    run(["import", "-window", window, str(path)], env)
    shot = np.asarray(Image.open(path).convert("RGB")).astype(int)
    height, width = shot.shape[:2]
    if width != PAGE_WIDTH or height < PAGE_HEIGHT:
        raise TestFailure(f"jalv's window is {width} x {height}, expected {PAGE_WIDTH} wide and the page's"
                          f" {PAGE_HEIGHT} rows below its menu")
    return shot[height - PAGE_HEIGHT:, :]


def difference(page, reference):
    mask = np.ones((PAGE_HEIGHT, PAGE_WIDTH), bool)
    for x, y, w, h in EXCLUDED_BOXES:
        mask[y:y + h, x:x + w] = False
    delta = np.abs(page - reference)
    return float(delta[mask].mean()), float((delta.max(axis=2)[mask] > FAR_THRESHOLD).mean())


def knob_bright_share(page):
    x, y, w, h = KNOB_BOX
    box = page[y:y + h, x:x + w]
    luma = 0.299 * box[..., 0] + 0.587 * box[..., 1] + 0.114 * box[..., 2]
    return float((luma > KNOB_BRIGHT_LUMA).mean())


def processes_below(root):
    """Processes whose command line names something in the test's folders: the web view helper is
    started from a copy in TMPDIR."""
    found = []
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if str(root).encode() in (proc / "cmdline").read_bytes():
                    found.append(int(proc.name))
            except OSError:
                pass
    return found


def stop(process, name):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=EXIT_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise TestFailure(f"{name} did not end within {EXIT_TIMEOUT_SECONDS} s of SIGTERM")


def run_test(bundle, reference_path, screenshot, root, system):
    # JACK keeps its servers in a table of a few slots shared by the whole machine (a clean root
    # binds this machine's /dev), and frees a dead server's slot only when a server of the same
    # name starts: a name of its own for each run would fill the table with the slots of runs that
    # were killed. Each kind of run (named by its screenshot) keeps one name; runs that may go at
    # the same time have different screenshots.
    env = private_env(root, system, f"karvelon-{screenshot.stem}")
    env["LV2_PATH"] = f"{bundle.parent}:{LV2_CORE_BUNDLES}"
    # The tools that look at the window run out here, on this system's display settings.
    host_env = {**env, "XAUTHORITY": os.environ.get("XAUTHORITY", "")} if system.root else env
    reference = np.asarray(Image.open(reference_path).convert("RGB")).astype(int)
    if reference.shape[:2] != (PAGE_HEIGHT, PAGE_WIDTH):
        raise TestFailure(f"{reference_path} is not a {PAGE_WIDTH} x {PAGE_HEIGHT} picture")

    logs = system.outside(root)
    jack_log, jalv_log = open(logs / "jackd.log", "w+"), open(logs / "jalv.log", "w+")
    jackd = subprocess.Popen(system.command(["jackd", "--no-realtime", "-n", env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                                             "-r", "48000", "-p", "512"]), env=env, stdout=jack_log, stderr=subprocess.STDOUT)
    jalv = None
    try:
        run(system.command(["jack_wait", "--wait", "--timeout", "10", "--server", env["JACK_DEFAULT_SERVER"]]), env,
            timeout=20)
        # chroot replaces itself with jalv, so the process keeps its id.
        jalv = subprocess.Popen(system.command(["jalv.gtk3", URI]), env=env, stdin=subprocess.DEVNULL, stdout=jalv_log,
                                stderr=subprocess.STDOUT)
        window = window_of(jalv.pid, host_env)

        # The web view's helper draws the page in its own time: look until it is there.
        knob_expected = knob_bright_share(reference)
        looks_right = lambda mean, far, knob: (mean < MEAN_TOLERANCE and far < FAR_TOLERANCE
                                               and abs(knob - knob_expected) <= KNOB_BRIGHT_SHARE_TOLERANCE * knob_expected)
        deadline, measured = time.monotonic() + PAGE_TIMEOUT_SECONDS, None
        while time.monotonic() < deadline:
            if jalv.poll() is not None:
                raise TestFailure(f"jalv ended with {jalv.returncode} while the page loaded")
            page = page_in(window, host_env, screenshot)
            measured = (*difference(page, reference), knob_bright_share(page))
            if looks_right(*measured):
                break
            time.sleep(1)
        print(f"the page in jalv's window against Chromium: mean difference {measured[0]:.2f} of 255, "
              f"{measured[1] * 100:.2f}% of pixels differ by more than {FAR_THRESHOLD}; knob lit over "
              f"{measured[2] * 100:.1f}% of its box (Chromium {knob_expected * 100:.1f}%) (screenshot {screenshot})")
        if not looks_right(*measured):
            raise TestFailure(f"the page in jalv's window does not look as in Chromium within {PAGE_TIMEOUT_SECONDS} s "
                              f"(allowed {MEAN_TOLERANCE}, {FAR_TOLERANCE * 100:.1f}% and a knob lit within "
                              f"{KNOB_BRIGHT_SHARE_TOLERANCE * 100:.0f}% of Chromium's)")
        if not processes_below(root):
            raise TestFailure("no web view helper started from the test's temporary folder")

        status = stop(jalv, "jalv")
        if status not in (0, -signal.SIGTERM):
            raise TestFailure(f"jalv exited with {status} when asked to end")
        deadline = time.monotonic() + EXIT_TIMEOUT_SECONDS
        while processes_below(root) and time.monotonic() < deadline:
            time.sleep(0.2)
        if processes_below(root):
            raise TestFailure(f"processes started for the editor outlive jalv: {processes_below(root)}")
    finally:
        if jalv is not None and jalv.poll() is None:
            jalv.kill()
            jalv.wait()
        stop(jackd, "jackd")
        for log in (jack_log, jalv_log):
            log.seek(0)
            text = log.read()
            log.close()
            if sys.exc_info()[0] is not None and text:
                print(f"--- {Path(log.name).name}\n{text}", file=sys.stderr)


def main():
    arguments = sys.argv[1:]
    system = System()
    if arguments[:1] == ["--root"] and len(arguments) > 1:
        system = System(Path(arguments[1]).resolve())
        arguments = arguments[2:]
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    bundle = Path(arguments[0]) if system.root else Path(arguments[0]).resolve()
    reference, screenshot = (Path(a).resolve() for a in arguments[1:])
    if not (system.outside(bundle) / "manifest.ttl").is_file():
        print(f"FAIL: {bundle} is not a built LV2 bundle", file=sys.stderr)
        return 1
    missing = [tool for tool in ("jalv.gtk3", "jackd", "jack_wait") if shutil.which(tool, path=str(system.outside("/usr/bin"))) is None]
    missing += [tool for tool in ("xdotool", "import") if shutil.which(tool) is None]
    if missing:
        print(f"FAIL: missing {', '.join(missing)}; scripts/bootstrap.sh installs them", file=sys.stderr)
        return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display (run under xvfb-run)", file=sys.stderr)
        return 1
    screenshot.parent.mkdir(parents=True, exist_ok=True)
    root = system.mkdtemp("karvelon-jalv-")
    try:
        run_test(bundle, reference, screenshot, root, system)
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        print(f"logs kept in {system.outside(root)}", file=sys.stderr)
        return 1
    shutil.rmtree(system.outside(root), ignore_errors=True)
    print("PASS: the editor in jalv.gtk3")
    return 0


if __name__ == "__main__":
    sys.exit(main())
