#!/usr/bin/python3
"""The factory presets as LV2 hosts meet them: lv2info lists them, jalv loads one.

Usage: run_lv2_presets_test.py KARVELON.lv2 KARVELON-presets.lv2 TABLE.tsv KARVELON-RENDER KARVELON.vst3

With only the two bundles and the LV2 core bundles from /usr/lib/lv2 on LV2_PATH:
- lv2info lists every preset of the table by its label, and "Default", the plug-in's one program;
- jalv (Debian's, as a JACK client on a private server with the dummy driver) runs the plug-in on a
  sine from jack_simple_client while jack_rec records its output. jalv's console lists the presets
  and takes one by URI ("preset URI" on its standard input; Debian 12's jalv has no --preset
  option), restoring its state through lilv as LV2 hosts do. With each of two presets loaded in
  turn the output's level must be the level karvelon-render gives the recorded sine with the same
  preset, within 0.1 dB; the two presets' levels differ by more than 1 dB.
- jalv.gtk3 (under Xvfb, with its generic controls) takes a preset on its command line
  (--preset URI) and must sound as karvelon-render does with it, within 0.1 dB.
Exits non-zero naming every difference.
"""

import csv
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from scipy.io import wavfile

URI = "https://www.dravoaudio.com/plugins/karvelon"
LV2_CORE_BUNDLES = "/usr/lib/lv2"


def table_names(table):
    lines = [line for line in Path(table).read_text(encoding="utf-8").splitlines()
             if line.strip() and not line.startswith("#")]
    return [row["name"] for row in csv.DictReader(lines, delimiter="\t")]


def slug(name):
    return re.sub(r"-+", "-", re.sub(r"[^a-z0-9]", "-", name.lower())).strip("-")


def check_lv2info(env, names):
    info = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
    if info.returncode != 0:
        return [f"lv2info exited with {info.returncode}: {info.stderr}"]
    block = re.search(r"^\tPresets:\s*\n((?:\t\s+\S.*\n)+)", info.stdout, re.MULTILINE)
    listed = sorted(line.strip() for line in block.group(1).splitlines()) if block else []
    expected = sorted(names + ["Default"])
    return [] if listed == expected else [f"lv2info lists the presets {listed}, expected {expected}"]


class Jack:
    """A private JACK server, and the clients of one run."""

    def __init__(self, folder):
        # One name for every run: JACK frees a dead server's slot in its machine-wide table only
        # when a server of the same name starts, so a name of each run's own would fill the table
        # with the slots of runs that were killed.
        self.name = "karvelon-presets"
        self.env = dict(os.environ, JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER=self.name)
        self.log = open(folder / "jackd.log", "w+")
        # A client that misses the server's deadline is dropped from the graph, and a recording
        # waiting on it never ends: on a loaded machine (other tests, no real-time scheduling) a
        # cycle can take far longer than the default 500 ms allows.
        self.server = subprocess.Popen(["jackd", "--no-realtime", "--sync", "-t", "10000", "-n", self.name, "-d", "dummy",
                                        "-r", "48000", "-p", "256"], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        subprocess.run(["jack_wait", "--wait", "--timeout", "10", "--server", self.name], env=self.env,
                       check=True, capture_output=True, timeout=20)

    # A client that opens while a slow cycle runs waits for it, and the server gives a cycle up to
    # its own timeout (10 s, above): a tool given less than that can be cut off on a loaded machine
    # while the server is fine.
    TOOL_SECONDS = 30

    def ports(self):
        return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=self.TOOL_SECONDS).stdout

    def wait_for_port(self, port, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if port in self.ports().split("\n"):
                return True
            time.sleep(0.1)
        return False

    def connect(self, source, destination):
        subprocess.run(["jack_connect", source, destination], env=self.env, check=True, capture_output=True,
                       timeout=self.TOOL_SECONDS)

    def record_rms_db(self, port, path):
        # jack_rec writes for the whole time given; the first part is left out, where a change
        # made just before is still ramping.
        subprocess.run(["jack_rec", "-f", str(path), "-d", "1", "-b", "32", port], env=self.env, check=True,
                       capture_output=True, timeout=30)
        rate, samples = wavfile.read(path)
        scale = np.iinfo(samples.dtype).max if samples.dtype.kind == "i" else 1.0
        samples = samples.astype(np.float64)[rate // 4:] / scale
        return 20 * np.log10(np.sqrt(np.mean(samples ** 2)) + 1e-20)

    def stop(self):
        self.server.send_signal(signal.SIGTERM)
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()


def check_jalv(env, folder, render, vst3):
    failures = []
    jack = Jack(folder)
    env = dict(env, **{k: v for k, v in jack.env.items() if k.startswith("JACK_")})
    clients = []
    servers = []
    try:
        jalv_log = open(folder / "jalv.log", "w+")
        jalv = subprocess.Popen(["stdbuf", "-oL", "jalv", "-n", "karvelon", URI], env=env, stdin=subprocess.PIPE, stdout=jalv_log,
                                stderr=subprocess.STDOUT, text=True)
        clients.append(jalv)
        # jalv reads a preset's data (the seeAlso file) when it lists the presets, as a host fills
        # its preset menu; and it answers its console only once it runs on the server, so the list
        # is also the sign that it is ready. The sine source starts after it: two clients that
        # activate at once can stall the server's graph.
        jalv.stdin.write("presets\n")
        jalv.stdin.flush()
        deadline = time.monotonic() + 30
        while f"{URI}/presets/" not in Path(folder / "jalv.log").read_text() and time.monotonic() < deadline:
            time.sleep(0.1)
        sine = subprocess.Popen(["jack_simple_client"], env=jack.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clients.append(sine)
        if not (jack.wait_for_port("karvelon:audio_in_1") and jack.wait_for_port("jack_simple_client:output1")):
            jalv_log.seek(0)
            return [f"jalv or the sine source did not come up on the JACK server; ports: {jack.ports()}; jalv: {jalv_log.read()}"]
        jack.connect("jack_simple_client:output1", "karvelon:audio_in_1")
        jack.connect("jack_simple_client:output2", "karvelon:audio_in_2")

        def level_after(command):
            if command:
                jalv.stdin.write(command + "\n")
                jalv.stdin.flush()
                time.sleep(0.5)
            return jack.record_rms_db("karvelon:audio_out_1", folder / "out.wav")

        # The sine as it reaches jalv, and its level through each preset as karvelon-render gives it.
        jack.record_rms_db("jack_simple_client:output1", folder / "sine.wav")

        def rendered_level(name):
            subprocess.run([render, "--plugin", vst3, "--quiet", "--preset", name, folder / "sine.wav", folder / "r.wav"],
                           check=True, capture_output=True, timeout=60)
            rate, samples = wavfile.read(folder / "r.wav")
            samples = samples.astype(np.float64)[rate // 4:]
            return 20 * np.log10(np.sqrt(np.mean(samples ** 2)) + 1e-20)

        default = level_after(None)
        if not default > -60:
            failures.append(f"no output from jalv ({default:.1f} dB)")
        heard = {}
        for name in ("Guitar Fuzz", "Room Mic Crush"):
            heard[name] = level_after(f"preset {URI}/presets/{slug(name)}")
            expected = rendered_level(name)
            print(f"{name}: jalv {heard[name]:.2f} dB, karvelon-render {expected:.2f} dB (default {default:.2f} dB)")
            if abs(heard[name] - expected) > 0.1:
                failures.append(f"with {name} loaded jalv's output is at {heard[name]:.2f} dB, "
                                f"karvelon-render's with that preset at {expected:.2f} dB")
        # jalv.gtk3 takes the preset when it starts, from its command line, as a session manager or
        # a user's launcher would start it.
        gtk_log = open(folder / "jalv-gtk3.log", "w+")
        name = "Guitar Fuzz"
        # Its own X server, started here so that it is ended here, after jalv.gtk3.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        servers.append(xvfb)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        gtk = subprocess.Popen(["jalv.gtk3", "--generic-ui", "-x", "-n", "karvelon-gtk", "--preset", f"{URI}/presets/{slug(name)}", URI],
                               env=dict(env, DISPLAY=f":{number}"), stdin=subprocess.DEVNULL, stdout=gtk_log,
                               stderr=subprocess.STDOUT)
        clients.insert(0, gtk)
        if not jack.wait_for_port("karvelon-gtk:audio_in_1", seconds=30):
            gtk_log.seek(0)
            failures.append(f"jalv.gtk3 did not come up on the JACK server: {gtk_log.read()}")
        else:
            jack.connect("jack_simple_client:output1", "karvelon-gtk:audio_in_1")
            jack.connect("jack_simple_client:output2", "karvelon-gtk:audio_in_2")
            time.sleep(0.5)
            from_command_line = jack.record_rms_db("karvelon-gtk:audio_out_1", folder / "gtk.wav")
            expected = rendered_level(name)
            print(f"{name} (jalv.gtk3 --preset): {from_command_line:.2f} dB, karvelon-render {expected:.2f} dB")
            if abs(from_command_line - expected) > 0.1:
                failures.append(f"jalv.gtk3 --preset {name}: its output is at {from_command_line:.2f} dB, "
                                f"karvelon-render's with that preset at {expected:.2f} dB")
            if abs(from_command_line - default) < 1:
                failures.append(f"jalv.gtk3 with {name} sounds like the default setting ({default:.2f} dB)")

        if abs(heard["Guitar Fuzz"] - heard["Room Mic Crush"]) < 1:
            failures.append(f"the two presets sound alike here ({heard}); the check cannot tell them apart")
        jalv_log.seek(0)
        said = jalv_log.read()
        if "Failed to find preset" in said or "error" in said.lower():
            failures.append(f"jalv reported an error:\n{said}")
        for name in ("Room Mic Crush", "Bass Drive"):
            if f"{URI}/presets/{slug(name)} ({name})" not in said:
                failures.append(f"jalv's list of presets lacks {name}:\n{said}")
    except subprocess.TimeoutExpired as expired:
        # Said with what the server and jalv logged, so that a stall can be told from a fault.
        jack.log.seek(0)
        jalv_log.seek(0)
        failures.append(f"{' '.join(map(str, expired.cmd))} did not end within {expired.timeout} s\n"
                        f"--- jackd\n{jack.log.read()[-2000:]}\n--- jalv\n{jalv_log.read()[-2000:]}")
    finally:
        for client in clients + servers:
            if client.poll() is None:
                client.terminate()
                try:
                    client.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    client.kill()
        jack.stop()
    return failures


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    plugin, presets, table, render, vst3 = (Path(a).resolve() for a in sys.argv[1:])
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
           "LV2_PATH": f"{plugin.parent}:{presets.parent}:{LV2_CORE_BUNDLES}"}
    with tempfile.TemporaryDirectory() as scratch:
        env["HOME"] = scratch
        failures = check_lv2info(env, table_names(table))
        failures += check_jalv(env, Path(scratch), render, vst3)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print("PASS: lv2info lists the factory presets, jalv loads them from its console and jalv.gtk3 from --preset")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
