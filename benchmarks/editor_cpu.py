#!/usr/bin/python3
"""CPU cost of an open editor: the built VST3 loaded through JUCE's hosting under Xvfb, its editor
in a host window, audio running (a steady tone, or with --signal swelling one whose level swells
and falls every 3 s), nobody touching it.

After the page is drawn (and a short settling time) it reads the CPU times (utime + stime in
/proc) of every process behind the page over a window of wall time and prints each in % of one
core: JUCE's web view helper, WebKit's web and network processes, the X server, and the host's own
threads apart from its audio thread (the editor's timer, JUCE's pipe reader, the message loop).

    /usr/bin/python3 benchmarks/editor_cpu.py [--build build] [--runs 3] [--seconds 10] [--signal swelling]

"Behind the page" is the helper, the WebKit processes and the X server; "total" adds the host.

CPU time is counted per process, so the figures stay comparable on a loaded machine, though a
busy machine makes them noisier (cache and scheduler effects); the load average is printed.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

TICKS = os.sysconf("SC_CLK_TCK")
TEST = "HostedEditorTest.DISABLED_KeepsTheEditorOpenWithAudioRunning"
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp"]
AUDIO_THREAD = "karvelon audio"
ROLES = ["web view helper", "WebKitWebProcess", "WebKitNetworkProcess", "X server", "host (editor side)"]
BEHIND_THE_PAGE = ROLES[:4]


def stat_fields(path):
    """The fields of a /proc stat file after the command name, or None once the task is gone."""
    try:
        text = Path(path).read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def cpu_ticks(path):
    fields = stat_fields(path)
    return None if fields is None else int(fields[11]) + int(fields[12])   # utime + stime


def children_of(pid):
    """The process's children; none once it is gone (it may end while its tasks are listed)."""
    found = []
    try:
        tasks = list(Path(f"/proc/{pid}/task").glob("*"))
    except OSError:
        return found
    for task in tasks:
        try:
            found += [int(c) for c in (task / "children").read_text().split()]
        except OSError:
            pass
    return found


def process_tree(root):
    seen, todo = [], [root]
    while todo:
        pid = todo.pop()
        seen.append(pid)
        todo += children_of(pid)
    return seen


def comm(pid, tid=None):
    path = f"/proc/{pid}/comm" if tid is None else f"/proc/{pid}/task/{tid}/comm"
    try:
        return Path(path).read_text().strip()
    except OSError:
        return ""


def role_of(pid, host_pid):
    name = comm(pid)
    if pid == host_pid:
        return "host"
    if name.startswith("temp_") or "subprocess" in name:
        return "web view helper"
    if name.startswith("WebKitWebProces"):
        return "WebKitWebProcess"
    if name.startswith("WebKitNetworkPr"):
        return "WebKitNetworkProcess"
    if name == "Xvfb":
        return "X server"
    return None        # xvfb-run's shell, xauth: not behind the page


def sample(root, host_pid):
    """CPU ticks by (role, pid), with the host split into its audio thread and the rest."""
    ticks = {}
    for pid in process_tree(root):
        role = role_of(pid, host_pid)
        if role is None:
            continue
        if role != "host":
            value = cpu_ticks(f"/proc/{pid}/stat")
            if value is not None:
                ticks[(role, pid)] = value
            continue
        try:
            tasks = list(Path(f"/proc/{pid}/task").glob("*"))
        except OSError:
            continue
        for task in tasks:
            value = cpu_ticks(task / "stat")
            if value is None:
                continue
            key = ("host audio thread" if comm(pid, task.name) == AUDIO_THREAD else "host (editor side)", pid)
            ticks[key] = ticks.get(key, 0) + value
    return ticks


def find_host(root, deadline):
    while time.monotonic() < deadline:
        for pid in process_tree(root):
            if comm(pid) == "hosted_editor_t":
                return pid
        time.sleep(0.05)
    raise RuntimeError("the host did not start")


def measure_once(binary, seconds, settle, tone):
    env = dict(os.environ, KARVELON_EDITOR_OPEN_SECONDS=str(settle + seconds + 60), KARVELON_EDITOR_SIGNAL=tone)
    command = XVFB + [str(binary), f"--gtest_filter={TEST}", "--gtest_also_run_disabled_tests"]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                           start_new_session=True)
    output = []
    try:
        host = find_host(run.pid, time.monotonic() + 60)
        for line in run.stdout:
            output.append(line)
            if "the page is drawn" in line:
                break
        else:
            raise RuntimeError("the page was not drawn:\n" + "".join(output))
        time.sleep(settle)
        before, start = sample(run.pid, host), time.monotonic()
        time.sleep(seconds)
        after, elapsed = sample(run.pid, host), time.monotonic() - start
    finally:
        os.killpg(run.pid, signal.SIGTERM)
        try:
            run.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    shares = {}
    for key, value in after.items():
        if key in before:       # a process must live through the whole window to count
            shares[key[0]] = shares.get(key[0], 0.0) + (value - before[key]) / TICKS / elapsed * 100.0
    return shares


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the configured build folder")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0, help="measured window")
    parser.add_argument("--settle", type=float, default=3.0, help="wait after the page is drawn")
    parser.add_argument("--signal", choices=["steady", "swelling"], default="steady",
                        help="a steady tone (the lamp lit and still) or one that swells and falls every 3 s")
    args = parser.parse_args()

    binary = Path(args.build) / "tests" / "hosted_editor_tests"
    if not binary.exists():
        sys.exit(f"{binary} is missing: cmake --build {args.build} --target hosted_editor_tests")

    totals, behind = [], []
    for run in range(1, args.runs + 1):
        shares = measure_once(binary.resolve(), args.seconds, args.settle, args.signal)
        total = sum(shares.get(role, 0.0) for role in ROLES)
        totals.append(total)
        behind.append(sum(shares.get(role, 0.0) for role in BEHIND_THE_PAGE))
        parts = ", ".join(f"{role} {shares.get(role, 0.0):.1f}" for role in ROLES)
        print(f"run {run}: {parts}; behind the page {behind[-1]:.1f}, total {total:.1f} % of one core "
              f"(host audio thread {shares.get('host audio thread', 0.0):.1f}, not counted; "
              f"load average {os.getloadavg()[0]:.2f})", flush=True)
    print(f"{args.signal} tone, over {args.runs} runs: behind the page {min(behind):.1f} to {max(behind):.1f}, "
          f"total {min(totals):.1f} to {max(totals):.1f} % of one core")


if __name__ == "__main__":
    main()
