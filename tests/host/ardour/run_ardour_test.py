#!/usr/bin/python3
"""Loads the built KARVELON.vst3 or KARVELON.lv2 into Ardour, a host whose behaviour we do not control.

Usage: run_ardour_test.py [--root DIR] [--installed | --presets DIR] PATH/TO/KARVELON.vst3 | PATH/TO/KARVELON.lv2 [RENDER VST3]

Installs the bundle into a private HOME (with --installed: uses it where it is, which must be a
folder Ardour searches by default, such as /usr/lib/vst3 or /usr/lib/lv2), has Ardour's own
scanner list it, records the dummy backend's sine generators through the plug-in in a headless
Ardour session, reloads the session, exports it with ardourN-export and compares the export with
the recorded dry take:
- mix 0: no time offset (Ardour compensated the latency the plug-in reports) and the dry signal,
  sample for sample;
- mode A, drive 0, mix 100: no time offset and the small-signal gain of the mode A odd curve;
- with RENDER (karvelon-render) and VST3 (the built KARVELON.vst3) given: the mode A export equals
  karvelon-render's offline render of the dry take through the VST3 with the same settings, sample
  for sample within float rounding, so Ardour's offline render of either format is ours;
- a factory preset by its name: Ardour lists it for the plug-in (VST3: from the .vstpreset files,
  LV2: from the pset:Presets); the LV2 run loads it as from Ardour's preset menu, reloads the
  session, and its export equals karvelon-render's render of the dry take with --preset and that
  name. (The VST3 run stops at the listing: ardourN-lua cannot load a VST3 preset of a JUCE
  plug-in, see the Lua script's load_preset.) The presets are the
  build's (--presets DIR, its build/presets/files: installed into the private HOME where Ardour
  looks, ~/.vst3/presets/Dravo Audio/KARVELON and ~/.lv2) or, with --installed, the system's.
The Ardour is whichever one is installed (/usr/lib/ardourN with ardourN-lua and ardourN-export;
Ardour 7 on Debian 12, Ardour 8 on Debian 13); the faults of its own that each version is known
for earn bounded further attempts, each one reported (see EXPORT_ATTEMPTS below). With --root,
Ardour and the plug-in run inside the system rooted at DIR (chroot) and the bundle's path is that
system's; the comparison is made out here, and RENDER and VST3 are then this system's, so the
export of Ardour in there is held to the render of the build here.
Exits non-zero with a message naming what differed. A missing Ardour is a failure: the bootstrap
installs it. Runs with Debian's /usr/bin/python3, which has numpy and scipy.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy as np
import scipy.io.wavfile
import scipy.signal

HERE = Path(__file__).resolve().parent
LUA_SCRIPT = HERE / "ardour_session.lua"

# Where each format's bundles are installed below HOME, and the format's name on the Lua side.
FOLDERS = {".vst3": ".vst3", ".lv2": ".lv2"}
FORMATS = {".vst3": "VST3", ".lv2": "LV2"}
# The system folders where Ardour looks for each format without being told (its VST3 discovery
# and lilv's default LV2 path): an installed bundle must be in one of them.
SYSTEM_FOLDERS = {".vst3": ("/usr/local/lib/vst3", "/usr/lib/vst3"), ".lv2": ("/usr/local/lib/lv2", "/usr/lib/lv2")}
# Each format's shared object inside its bundle.
MODULES = {".vst3": "Contents/x86_64-linux/KARVELON.so", ".lv2": "libKARVELON.so"}

SAMPLE_RATE = 48000
RECORD_SECONDS = 2.5
# Every Ardour process must end within this; none needs more than a few seconds.
PROCESS_TIMEOUT_SECONDS = 90
# ardour7-export (Ardour 7.3) fails now and then on its own, with any plug-in: it can deadlock
# while starting the export (main thread in Butler::wait_until_finished, butler thread in
# Session::butler_transport_work; ardour8-export 8.12 hangs now and then too), and it can abort
# with glibc's "double free or corruption" while it tears down its export channels
# (ARDOUR::PortExportChannel::~PortExportChannel), after the file is written. Only these two
# outcomes earn another attempt; each one is reported. With the LV2 build the deadlock comes more
# often (one attempt in two to four on a loaded machine).
EXPORT_ATTEMPTS = 5
# Ardour's transport state machine can also refuse a locate while it declicks to a stop ("bad
# transition ... event = Locate") on a loaded machine, and the playhead then never parks at 0.
# Recording a fresh session again is the only remedy; that outcome alone earns another attempt.
RECORD_ATTEMPTS = 3
RECORD_TRANSPORT_FAULT = "timed out waiting for the playhead to park"
EXPORT_TIMEOUT_SECONDS = 15
EXPORT_TEARDOWN_ABORT = "double free or corruption"
# Ardour 8.12's tools load MIDNAM files on a thread of their own (MIDNAMLoader) and do not wait for
# it: a tool done sooner is aborted by glibc in exit(), after main has returned, with this message
# (one ardour8-export run in five, most of them on a loaded machine). Such a run counts as done
# only if its work is complete: the script marked its end in the manifest, the export file is
# whole; otherwise it is a failure, or for an export another attempt.
EXIT_ABORT = "FATAL: exception not rethrown"
# Ardour 8.12 now and then (a few exports in a hundred on a loaded machine) writes its export
# displaced by exactly this many samples, either way, against the session's timeline. It is
# Ardour's: traced at Steinberg::VST3PI::process, such a run hands the plug-in the same input and
# gets the same output from it, call for call, as one whose export lines up. An Ardour 8 export
# displaced by this much is made again, a bounded number of times; each time is reported, and
# the last attempt is checked as it came out, so a plug-in whose delay were off by as much, which
# would be displaced every time, still fails.
ARDOUR8_EXPORT_SHIFT_SAMPLES = 16
SHIFTED_EXPORT_ATTEMPTS = 4

# What Ardour's scan must list for the VST3 bundle. The class ID is the manufacturer code "Kavo"
# and the plug-in code "DrKa" behind JUCE's fixed prefix.
EXPECTED_VST3_SCAN = {
    "name": "KARVELON",
    "vendor": "Dravo Audio",
    "category": "Fx",
    "version": "1.0.0",
    "uid": "ABCDEF019182FAEB" + b"Kavo".hex().upper() + b"DrKa".hex().upper(),
    "n_inputs": "2",
    "n_outputs": "2",
    "n_aux_inputs": "0",
    "n_aux_outputs": "0",
    "n_midi_inputs": "0",
    "n_midi_outputs": "0",
}
# What Ardour's LV2 discovery must list: the plug-in's fixed URI is its unique ID.
EXPECTED_LV2_SCAN = {
    "name": "KARVELON",
    "vendor": "Dravo Audio",
    "category": "Distortion Plugin",
    "uid": "https://www.dravoaudio.com/plugins/karvelon",
    "n_inputs": "2",
    "n_outputs": "2",
    "n_midi_inputs": "0",
    "n_midi_outputs": "0",
}
# The latency the plug-in reports once prepared at 48 kHz.
EXPECTED_LATENCY_SAMPLES = 78

# Host-normalised values. The first configuration moves everything but output gain and bypass
# away from its default, so that the reload check means something, and sets mix 0, so that none
# of it may reach the output.
OUTPUT_0_DB = 24.0 / 36.0
MIX_0 = {"Mode": 0.5, "Drive": 0.25, "Follow": 0.3, "Mix": 0.0, "Output": OUTPUT_0_DB,
         "Bypass": 0.0, "A Type": 1.0, "B Sensitivity": 1.0}
MODE_A = {"Mode": 0.0, "Drive": 0.0, "Follow": 0.0, "Mix": 1.0, "Output": OUTPUT_0_DB,
          "Bypass": 0.0, "A Type": 0.0, "B Sensitivity": 0.5}

# The dry path is a pure delay, and Ardour's track, panner and master bus are unity here, so
# with mix 0 the export must null against the take down to rounding.
MIX_0_LEVEL_TOLERANCE_DB = 0.1
MIX_0_NULL_MAX_DB = -80.0
# Mode A odd at drive 0: the curve's slope near 0 is about 1.059, so the -18 dBFS sines come out
# about 0.5 dB louder (its filter is flat above 300 Hz).
EXPECTED_MODE_A_GAIN_DB = 0.5
MODE_A_GAIN_TOLERANCE_DB = 0.1
# What is left after removing that gain is the mode A filter's phase lead (about 1 degree at
# 1 kHz, -34 dB); a wet path a few tenths of a sample out of line with the dry one leaves more.
MODE_A_RESIDUAL_MAX_DB = -28.0
# The dummy sines are -18 dBFS peak, -21 dBFS RMS; another level means the wiring is wrong.
DRY_RMS_DB = -21.0
DRY_RMS_TOLERANCE_DB = 0.5

MAX_LAG_SAMPLES = 2048
# Skips the region's 64-sample fades and any start-up ramp at either end of the export.
EDGE_SAMPLES = SAMPLE_RATE // 10


class TestFailure(Exception):
    pass


class System:
    """Where Ardour runs: this system, or the one rooted at a folder (through chroot), with paths
    as that system sees them (inside) and as this process reaches them (outside)."""

    def __init__(self, root=None):
        self.root = root

    def command(self, argv, cwd):
        argv = [str(a) for a in argv]
        # chroot starts in the new root's /; env moves on to the folder and becomes the command.
        return ["/usr/sbin/chroot", str(self.root), "/usr/bin/env", f"--chdir={cwd}", *argv] if self.root else argv

    def outside(self, path):
        return self.root / Path(path).relative_to("/") if self.root else Path(path)

    def mkdtemp(self, prefix):
        inside = Path(tempfile.mkdtemp(prefix=prefix, dir=self.outside("/tmp") if self.root else None))
        return Path("/") / inside.relative_to(self.root) if self.root else inside


class Ardour:
    """The installed Ardour's tools (paths inside the system): the highest major version for which
    /usr/lib/ardourN, ardourN-lua and ardourN-export are all there."""

    def __init__(self, system):
        found = sorted((int(m.group(1)) for p in system.outside("/usr/lib").glob("ardour*")
                        if (m := re.fullmatch(r"ardour(\d+)", p.name))), reverse=True)
        self.major = next((n for n in found if all(system.outside(t).exists() for t in self.tools(n))), None)
        if self.major is None:
            raise TestFailure("Ardour is missing (no /usr/lib/ardourN with ardourN-lua and ardourN-export"
                              f"{' in ' + str(system.root) if system.root else ''}); scripts/bootstrap.sh "
                              "installs the Debian package 'ardour'")
        self.lib, self.scanner, self.lua, self.export = self.tools(self.major)
        # The folder's versioned entry names the release (ardour-7.3.0~ds0, ardour-8.12.0~ds).
        versions = [p.name[len("ardour-"):] for p in system.outside(self.lib).glob("ardour-[0-9]*")]
        self.version = versions[0] if len(versions) == 1 else str(self.major)
        self.name = f"Ardour {self.version}"

    @staticmethod
    def tools(major):
        lib = Path(f"/usr/lib/ardour{major}")
        return lib, lib / "ardour-vst3-scanner", Path(f"/usr/bin/ardour{major}-lua"), Path(f"/usr/bin/ardour{major}-export")


def params_arg(values):
    return ",".join(f"{name}={value!r}" for name, value in values.items())


def private_env(home):
    """A clean environment whose HOME and XDG folders all lie in the test's temp folder."""
    return {
        "PATH": "/usr/bin:/bin",
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "XDG_STATE_HOME": str(home / ".local" / "state"),
        "LANG": "C.UTF-8",
    }


LOCAL = System()


def aborted_on_exit(result):
    return result.returncode == -signal.SIGABRT and EXIT_ABORT in result.stderr


def run(what, command, env, cwd, system=LOCAL, finished=None):
    """Runs a command; with finished (which says whether its work is complete), Ardour 8's abort as
    it exits (EXIT_ABORT) after complete work counts as done."""
    try:
        result = subprocess.run(system.command(command, cwd), env=env, cwd=system.outside(cwd), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=PROCESS_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        raise TestFailure(f"{what}: no exit within {PROCESS_TIMEOUT_SECONDS} s")
    if finished is not None and aborted_on_exit(result) and finished():
        print(f"note: {what}: Ardour aborted as it exited ({EXIT_ABORT}), its work done", flush=True)
        return result
    if result.returncode != 0:
        raise TestFailure(f"{what}: exit code {result.returncode}\n--- stdout\n{result.stdout}"
                          f"--- stderr\n{result.stderr}")
    return result


def whole_export(path, frames):
    """Whether the export file is there, readable and at least frames long: libsndfile writes the
    WAV header's sizes only when it closes the file."""
    try:
        return len(read_wav(path)) >= frames
    except Exception:  # scipy raises what it happens to meet in a truncated file
        return False


def export(ardour, system, snapshot, session_dir, path, env, cwd, frames):
    """Runs ardourN-export, retrying only its own known failures (see EXPORT_ATTEMPTS); the export
    covers the session's range, frames samples or more."""
    command = system.command([ardour.export, "-b", "float", "-o", path, session_dir, snapshot], cwd)
    retried = []
    for attempt in range(1, EXPORT_ATTEMPTS + 1):
        system.outside(path).unlink(missing_ok=True)
        try:
            result = subprocess.run(command, env=env, cwd=system.outside(cwd), stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=EXPORT_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            retried.append(f"attempt {attempt} hung for {EXPORT_TIMEOUT_SECONDS} s")
        else:
            if result.returncode == 0:
                break
            if aborted_on_exit(result):
                if whole_export(system.outside(path), frames):
                    print(f"note: {ardour.export.name} {snapshot}: attempt {attempt} aborted as it exited "
                          f"({EXIT_ABORT}), the file written whole", flush=True)
                    break
                retried.append(f"attempt {attempt} aborted before the file was whole: {EXIT_ABORT}")
            elif result.returncode == -signal.SIGABRT and EXPORT_TEARDOWN_ABORT in result.stderr:
                retried.append(f"attempt {attempt} aborted: {EXPORT_TEARDOWN_ABORT}")
            else:
                raise TestFailure(f"exporting {snapshot}: exit code {result.returncode}\n--- stdout\n"
                                  f"{result.stdout}--- stderr\n{result.stderr}")
        print(f"note: {ardour.export.name} {snapshot}: {retried[-1]}", flush=True)
    else:
        raise TestFailure(f"exporting {snapshot}: every attempt failed ({'; '.join(retried)})")


def finished_step(system, manifest_path, step):
    """What tells whether a step of ardour_session.lua, about to run, got to its end: the line it
    writes to the manifest last, new after this call."""
    manifest = system.outside(manifest_path)
    before = manifest.stat().st_size if manifest.exists() else 0
    return lambda: manifest.exists() and f"finished={step}\n" in manifest.read_bytes()[before:].decode()


def record(system, command, session_dir, manifest_path, env, cwd):
    """Records the session, retrying only Ardour's own transport fault (see RECORD_ATTEMPTS)."""
    for attempt in range(1, RECORD_ATTEMPTS + 1):
        shutil.rmtree(system.outside(session_dir), ignore_errors=True)
        try:
            return run("recording the Ardour session", command, env, cwd, system,
                       finished_step(system, manifest_path, "record"))
        except TestFailure as failure:
            if RECORD_TRANSPORT_FAULT not in str(failure) or attempt == RECORD_ATTEMPTS:
                raise
            print(f"note: recording attempt {attempt}: Ardour's transport did not park at 0", flush=True)


def install_bundle(system, bundle, target):
    """Copies the bundle (a path on this system) to target, in the private HOME."""
    shutil.copytree(bundle, system.outside(target), symlinks=True)
    # Ardour trusts a scan cache only if it is newer than the module, at one-second resolution;
    # a copy and a scan within the same second would leave the plug-in unlisted.
    for path in [system.outside(target), *system.outside(target).rglob("*")]:
        os.utime(path, (946684800, 946684800), follow_symlinks=False)


def scan_vst3(ardour, system, installed, home, env):
    run("ardour-vst3-scanner", [ardour.scanner, "-f", installed], {**env, "LD_LIBRARY_PATH": str(ardour.lib)}, home,
        system)
    caches = list(system.outside(home / ".cache" / f"ardour{ardour.major}" / "vst").glob("*.v3i"))
    if len(caches) != 1:
        raise TestFailure(f"expected one VST3 scan cache file, found {len(caches)}")
    cache = ElementTree.parse(caches[0]).getroot()
    module = installed / MODULES[".vst3"]
    if cache.get("module") != str(module):
        raise TestFailure(f"Ardour's scan cache is of the module {cache.get('module')!r}, expected {str(module)!r}")
    infos = cache.findall("VST3Info")
    if len(infos) != 1:
        raise TestFailure(f"Ardour's scan lists {len(infos)} plug-ins in the bundle, expected 1")
    return {key: infos[0].get(key) for key in EXPECTED_VST3_SCAN}


def scan(ardour, system, bundle, where, home, env):
    """Puts the bundle where Ardour is to find it, unless it is there. VST3 bundles go through
    Ardour's scanner and its cache; LV2 bundles Ardour finds in ~/.lv2 or the system's LV2 folders
    itself, and the record step lists what it found (see check_scan)."""
    if where != bundle:
        install_bundle(system, bundle, where)
    if where.suffix == ".vst3":
        check_scan(scan_vst3(ardour, system, where, home, env), EXPECTED_VST3_SCAN)


def check_scan(found, expected):
    wrong = [f"{key} is {found.get(key)!r}, expected {value!r}"
             for key, value in expected.items() if found.get(key) != value]
    if wrong:
        raise TestFailure("Ardour's scan: " + "; ".join(wrong))


def read_manifest(path):
    entries = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        entries[key] = value
    return entries


def read_wav(path):
    with warnings.catch_warnings():
        # Ardour writes chunks scipy does not know; they carry nothing needed here.
        warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)
        rate, data = scipy.io.wavfile.read(path)
    if rate != SAMPLE_RATE:
        raise TestFailure(f"{path.name} runs at {rate} Hz, expected {SAMPLE_RATE}")
    if data.dtype != np.float32:
        raise TestFailure(f"{path.name} holds {data.dtype}, expected 32-bit float")
    if not np.all(np.isfinite(data)):
        raise TestFailure(f"{path.name} holds non-finite samples")
    return data.astype(np.float64)


def dry_on_timeline(system, manifest, session_dir, length):
    """The recorded take, placed where the export's samples are: export sample k is timeline
    sample session_start + k, take sample j is at region_position - region_start + j."""
    shift = int(manifest["region_position"]) - int(manifest["region_start"]) - int(manifest["session_start"])
    channels = []
    for c in range(2):
        path = Path(manifest[f"dry_{c}"])
        if session_dir / "interchange" not in path.parents:
            raise TestFailure(f"the take {path} is not in the session's interchange folder")
        take = read_wav(system.outside(path))
        placed = np.zeros(length)
        lo, hi = max(shift, 0), min(length, shift + len(take))
        placed[lo:hi] = take[lo - shift:hi - shift]
        channels.append(placed)
    return np.stack(channels, axis=1)


def db(x):
    return 20.0 * np.log10(x) if x > 0 else -np.inf


def db_text(x):
    return "exact" if x == -np.inf else f"{x:.1f} dB"


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def best_lag(export, dry):
    """The shift of export against dry (positive: export late) with the largest cross-correlation,
    summed over both channels. One tone alone correlates almost as well a period away; the two
    channels' tones, 1/3 octave apart, never line up together as well within the search range."""
    total = sum(scipy.signal.correlate(export[:, c], dry[:, c], mode="full", method="fft") for c in range(2))
    lags = np.arange(-len(dry) + 1, len(export))
    window = np.abs(lags) <= MAX_LAG_SAMPLES
    return int(lags[window][np.argmax(total[window])])


def compare(name, export, dry):
    """Returns the measured lag and, per channel, the level difference in dB and the residual after
    removing the best-fit gain (relative to the dry level)."""
    lag = best_lag(export, dry)
    steady = slice(EDGE_SAMPLES, len(export) - EDGE_SAMPLES)
    if steady.stop - steady.start < SAMPLE_RATE:
        raise TestFailure(f"{name}: only {len(export)} samples exported")
    levels, residuals = [], []
    for c in range(2):
        x, d = export[steady, c], dry[steady, c]
        gain = float(np.dot(x, d) / np.dot(d, d))
        levels.append(db(rms(x)) - db(rms(d)))
        residuals.append(db(rms(x - gain * d)) - db(rms(d)))
    return lag, levels, residuals


# The factory preset the test loads by name, and its values as host-normalised ones (from the
# committed table of presets, which the preset files are made from).
PRESET_NAME = "Snare Snap"
PRESET_TABLE = HERE.parent.parent.parent / "presets" / "factory_presets.tsv"


def preset_params(name):
    lines = [line.split("\t") for line in PRESET_TABLE.read_text(encoding="utf-8").splitlines()
             if line.strip() and not line.startswith("#")]
    row = next(dict(zip(lines[0], fields)) for fields in lines[1:] if fields[0] == name)
    return {"Mode": "ABC".index(row["mode"]) / 2, "Drive": float(row["drive"]) / 100,
            "Follow": float(row["follow"]) / 100, "Mix": float(row["mix"]) / 100,
            "Output": (float(row["output"]) + 24) / 36, "Bypass": 1.0 if row["bypass"] == "on" else 0.0,
            "A Type": ["Odd", "Even"].index(row["aType"]), "B Sensitivity": ["Soft", "Normal", "High"].index(row["cSens"]) / 2}


def install_presets(system, presets, home):
    """The build's preset files where Ardour looks for each format's presets in HOME."""
    vst3 = system.outside(home / ".vst3/presets/Dravo Audio/KARVELON")
    vst3.mkdir(parents=True)
    for preset in (presets / "vst3").glob("*.vstpreset"):
        shutil.copyfile(preset, vst3 / preset.name)
    shutil.copytree(presets / "lv2" / "KARVELON-presets.lv2", system.outside(home / ".lv2" / "KARVELON-presets.lv2"))


# karvelon-render's arguments for the MODE_A settings, in the units the plug-in shows.
MODE_A_RENDER_ARGS = ["--mode", "A", "--drive", "0", "--follow", "0", "--mix", "100", "--output", "0",
                      "--bypass", "off", "--aType", "Odd", "--cSens", "Normal"]
# Both renders run the same code on the same samples; only the order of Ardour's float sums may
# differ. A setting that did not take (another mode, drive or gain) differs by far more.
RENDER_MATCH_MAX = 1e-6


def check_against_render(export, dry, render_tool, vst3, work, what="mode A", render_args=MODE_A_RENDER_ARGS,
                         settle_samples=SAMPLE_RATE // 4):
    """The export against karvelon-render's render of the dry take (both aligned with the take)."""
    dry_path, rendered_path = work / "dry_on_timeline.wav", work / f"rendered_{what.replace(' ', '_')}.wav"
    scipy.io.wavfile.write(dry_path, SAMPLE_RATE, dry.astype(np.float32))
    run("rendering the dry take with karvelon-render",
        [render_tool, "--plugin", vst3, "--quiet", *render_args, dry_path, rendered_path], os.environ.copy(), work)
    rendered = read_wav(rendered_path)
    if rendered.shape != export.shape:
        return [f"{what}: karvelon-render gave {rendered.shape} samples, the export {export.shape}"]
    # Ardour's plug-in has heard the take before the export starts, and the render starts from
    # silence: the slowest states (DC blockers) agree again within 0.2 s. The last samples depend
    # on input beyond the export's end, which Ardour plays and the render does not have.
    compared = slice(settle_samples, len(export) - EDGE_SAMPLES)
    export, rendered = export[compared], rendered[compared]
    difference = float(np.max(np.abs(export - rendered)))
    print(f"{what}: largest difference from karvelon-render's VST3 render {difference:.3g}")
    if difference > RENDER_MATCH_MAX:
        first = compared.start + int(np.argmax(np.any(np.abs(export - rendered) > RENDER_MATCH_MAX, axis=1)))
        return [f"{what}: the export differs from karvelon-render's VST3 render by up to {difference:.3g} "
                f"(allowed {RENDER_MATCH_MAX}), first at sample {first}"]
    return []


def export_snapshot(ardour, system, snapshot, session_dir, manifest, env, work):
    """The snapshot's export, made again while Ardour 8 displaces it (see ARDOUR8_EXPORT_SHIFT_SAMPLES)."""
    path = work / f"{snapshot}.wav"
    shifts = (-ARDOUR8_EXPORT_SHIFT_SAMPLES, ARDOUR8_EXPORT_SHIFT_SAMPLES) if ardour.major >= 8 else ()
    for attempt in range(1, SHIFTED_EXPORT_ATTEMPTS + 1):
        export(ardour, system, snapshot, session_dir, path, env, work,
               int(manifest["session_end"]) - int(manifest["session_start"]))
        exported = read_wav(system.outside(path))
        if exported.ndim != 2 or exported.shape[1] != 2:
            raise TestFailure(f"the {snapshot} export has shape {exported.shape}, expected stereo")
        if not shifts or attempt == SHIFTED_EXPORT_ATTEMPTS:
            return exported
        lag = best_lag(exported, dry_on_timeline(system, manifest, session_dir, len(exported)))
        if lag not in shifts:
            return exported
        print(f"note: {ardour.export.name} {snapshot}: attempt {attempt} came out displaced by {lag:+d} samples; "
              "exporting it again", flush=True)


def check_dry(dry):
    steady = dry[EDGE_SAMPLES:-EDGE_SAMPLES]
    for c in range(2):
        level = db(rms(steady[:, c]))
        if abs(level - DRY_RMS_DB) > DRY_RMS_TOLERANCE_DB:
            raise TestFailure(f"test setup: the dry take's channel {c} is at {level:.2f} dBFS RMS, "
                              f"expected the dummy sine's {DRY_RMS_DB} dBFS")


def run_test(ardour, system, bundle, installed, work, reference=None, presets=None):
    """bundle is this system's path, or with installed the path inside the system; work is the
    test's folder inside the system."""
    home = work / "home"
    session_dir = work / "session"
    manifest_path = work / "manifest"
    lua_script = work / LUA_SCRIPT.name
    env = private_env(home)
    (system.outside(home) / FOLDERS[bundle.suffix]).mkdir(parents=True)
    shutil.copyfile(LUA_SCRIPT, system.outside(lua_script))

    # Where Ardour must find the plug-in: where it is installed, or a copy in the private HOME.
    where = bundle if installed else home / FOLDERS[bundle.suffix] / bundle.name
    scan(ardour, system, bundle, where, home, env)
    if presets is not None:
        install_presets(system, presets, home)

    lua = [ardour.lua, "--", lua_script]
    plugin_format = FORMATS[bundle.suffix]
    record(system, lua + ["record", plugin_format, session_dir, "mix0", params_arg(MIX_0), RECORD_SECONDS,
                          manifest_path],
           session_dir, manifest_path, env, work)
    run("reloading the Ardour session",
        lua + ["check", plugin_format, session_dir, "mix0", params_arg(MIX_0), manifest_path, "mode_a",
               params_arg(MODE_A)],
        env, work, system, finished_step(system, manifest_path, "check"))
    run(f"loading the preset {PRESET_NAME} in Ardour",
        lua + ["preset", plugin_format, session_dir, "mode_a", PRESET_NAME, params_arg(preset_params(PRESET_NAME)),
               "preset", manifest_path],
        env, work, system, finished_step(system, manifest_path, "preset"))
    manifest = read_manifest(system.outside(manifest_path))
    if bundle.suffix == ".lv2":
        check_scan({key[len("scan_"):]: value for key, value in manifest.items() if key.startswith("scan_")},
                   EXPECTED_LV2_SCAN)
    else:
        # Ardour's own discovery, along its default VST3 path, found the module where it must be.
        check_scan({"path": manifest.get("scan_path")}, {"path": str(where / MODULES[".vst3"])})

    failures = []
    loads_preset = bundle.suffix == ".lv2"
    if manifest.get("preset_found") != PRESET_NAME:
        failures.append(f"Ardour does not list the preset {PRESET_NAME}")
    for key in ("latency_after_insert", "latency_mix0", "latency_mode_a") + (("latency_preset",) if loads_preset else ()):
        if int(manifest[key]) != EXPECTED_LATENCY_SAMPLES:
            failures.append(f"Ardour sees a latency of {manifest[key]} samples ({key}), "
                            f"expected {EXPECTED_LATENCY_SAMPLES}")

    exports = {snapshot: export_snapshot(ardour, system, snapshot, session_dir, manifest, env, work)
               for snapshot in ("mix0", "mode_a") + (("preset",) if loads_preset else ())}

    dry = dry_on_timeline(system, manifest, session_dir, len(exports["mix0"]))
    check_dry(dry)
    if len(exports["mode_a"]) != len(dry):
        raise TestFailure(f"the exports differ in length: {len(exports['mix0'])} and {len(exports['mode_a'])}")

    lag, levels, residuals = compare("mix 0", exports["mix0"], dry)
    print(f"mix 0: lag {lag} samples, level difference {levels[0]:+.4f} / {levels[1]:+.4f} dB, "
          f"null {db_text(residuals[0])} / {db_text(residuals[1])}")
    if lag != 0:
        failures.append(f"mix 0: the export is offset by {lag} samples from the dry take "
                        "(reported latency and actual delay disagree)")
    for c in range(2):
        if abs(levels[c]) > MIX_0_LEVEL_TOLERANCE_DB:
            failures.append(f"mix 0: channel {c} level differs from the dry take by {levels[c]:+.3f} dB "
                            f"(allowed {MIX_0_LEVEL_TOLERANCE_DB})")
        if residuals[c] > MIX_0_NULL_MAX_DB:
            failures.append(f"mix 0: channel {c} does not null against the dry take: residual "
                            f"{residuals[c]:.1f} dB (allowed {MIX_0_NULL_MAX_DB})")

    lag, levels, residuals = compare("mode A", exports["mode_a"], dry)
    print(f"mode A, drive 0, mix 100: lag {lag} samples, gain {levels[0]:+.4f} / {levels[1]:+.4f} dB, "
          f"residual after gain {db_text(residuals[0])} / {db_text(residuals[1])}")
    if lag != 0:
        failures.append(f"mode A: the export is offset by {lag} samples from the dry take "
                        "(reported latency and actual delay disagree)")
    for c in range(2):
        if abs(levels[c] - EXPECTED_MODE_A_GAIN_DB) > MODE_A_GAIN_TOLERANCE_DB:
            failures.append(f"mode A: channel {c} gain is {levels[c]:+.3f} dB, expected "
                            f"{EXPECTED_MODE_A_GAIN_DB:+.2f} +/- {MODE_A_GAIN_TOLERANCE_DB} dB")
        if residuals[c] > MODE_A_RESIDUAL_MAX_DB:
            failures.append(f"mode A: channel {c} is not the dry take scaled: residual {residuals[c]:.1f} dB "
                            f"(allowed {MODE_A_RESIDUAL_MAX_DB})")
    if reference is not None:
        failures += check_against_render(exports["mode_a"], dry, *reference, system.outside(work))
    # The preset's export is karvelon-render's with the preset of that name; without the render to
    # hold it to, it must at least not be the mode A setting it was loaded over. (A lag against the
    # dry take means nothing here: mode C's filters move the tone's phase.) Mode C's envelope
    # states, charged by the take before the export starts, settle more slowly than mode A's: the
    # difference halves about every 0.1 s and is below 1e-6 after 0.8 s, so the first second is
    # left out.
    if not loads_preset:
        return failures
    if reference is not None:
        failures += check_against_render(exports["preset"], dry, *reference, system.outside(work),
                                         f"preset {PRESET_NAME}", ["--preset", PRESET_NAME], SAMPLE_RATE)
    elif float(np.max(np.abs(exports["preset"] - exports["mode_a"]))) < 1e-3:
        failures.append(f"preset {PRESET_NAME}: the export is the mode A one; the preset did not take")
    return failures


def main():
    arguments = sys.argv[1:]
    system, installed, presets = LOCAL, False, None
    while arguments[:1] in (["--root"], ["--installed"], ["--presets"]):
        if arguments[0] == "--installed":
            installed, arguments = True, arguments[1:]
        elif arguments[0] == "--presets" and len(arguments) > 1:
            presets, arguments = Path(arguments[1]).resolve(), arguments[2:]
        elif len(arguments) > 1:
            system, arguments = System(Path(arguments[1]).resolve()), arguments[2:]
        else:
            break
    if len(arguments) not in (1, 3):
        print(__doc__, file=sys.stderr)
        return 2
    # An installed bundle is named as the system it runs in sees it.
    bundle = Path(arguments[0]) if installed and system.root else Path(arguments[0]).resolve()
    reference = (Path(arguments[1]).resolve(), Path(arguments[2]).resolve()) if len(arguments) == 3 else None
    module = MODULES.get(bundle.suffix)
    if module is None or not (system.outside(bundle) if installed else bundle).joinpath(module).is_file():
        print(f"FAIL: {bundle} is not a built KARVELON.vst3 or KARVELON.lv2 bundle", file=sys.stderr)
        return 1
    if installed and str(bundle.parent) not in SYSTEM_FOLDERS[bundle.suffix]:
        print(f"FAIL: {bundle} is not in a folder where Ardour looks by default "
              f"({', '.join(SYSTEM_FOLDERS[bundle.suffix])})", file=sys.stderr)
        return 1
    if installed == (presets is not None):
        print("FAIL: name the build's presets (--presets DIR) or use the installed ones (--installed)", file=sys.stderr)
        return 2
    try:
        ardour = Ardour(system)
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1

    work = system.mkdtemp(f"karvelon-ardour-{FORMATS[bundle.suffix].lower()}-")
    try:
        failures = run_test(ardour, system, bundle, installed, work, reference, presets)
    except TestFailure as failure:
        failures = [str(failure)]
    if failures:
        for failure in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        print(f"Ardour session and exports kept in {system.outside(work)}", file=sys.stderr)
        return 1
    shutil.rmtree(system.outside(work))
    where = f" from {bundle.parent}" if installed else ""
    print(f"PASS: KARVELON ({FORMATS[bundle.suffix]}{where}) in {ardour.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
