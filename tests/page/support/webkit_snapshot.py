#!/usr/bin/python3
"""Loads the page in WebKitGTK (the engine of the Linux plug-in window) with the stand-in backend
and writes a PNG of the view.

    xvfb-run -a /usr/bin/python3 webkit_snapshot.py URL OUT.png WIDTH HEIGHT [SETUP_SCRIPT]

The picture is taken when the page is drawn, not after a fixed time that a loaded machine may not
honour: once the page's fonts and images are ready, and then when two snapshots in a row are the
same (the heat lamp aside: its lens turns), or after a generous cap.
"""
import os
import sys

import gi
import numpy as np

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_backend.js")
POLL_MS = 150
CAP_MS = 30000
READY = ("document.readyState === 'complete' && document.fonts.status === 'loaded'"
         " && [...document.images].every(i => i.complete)"
         " && document.querySelector('.knobArt .ptr').style.left !== ''"
         " && getComputedStyle(document.querySelector('.knobArt .body')).backgroundImage !== 'none'")
# The heat lamp, in page pixels, whose lens keeps turning.
LAMP = (464, 2, 76, 76)


def still_part(surface, width):
    """The snapshot's pixels but the lamp's, to compare one snapshot with the next."""
    stride, height = surface.get_stride(), surface.get_height()
    pixels = np.frombuffer(bytes(surface.get_data()), np.uint8).reshape(height, stride)[:, :surface.get_width() * 4].copy()
    scale = surface.get_width() / width
    x, y, w, h = (int(round(v * scale)) for v in LAMP)
    pixels[y:y + h, x * 4:(x + w) * 4] = 0
    return pixels


def main(url, out, width, height, setup):
    with open(STAND_IN, encoding="utf-8") as f:
        stand_in = f.read()
    content = WebKit2.UserContentManager()
    content.add_script(WebKit2.UserScript.new(
        stand_in, WebKit2.UserContentInjectedFrames.TOP_FRAME,
        WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView.new_with_user_content_manager(content)
    window = Gtk.OffscreenWindow()
    window.set_default_size(width, height)
    view.set_size_request(width, height)
    window.add(view)
    window.show_all()
    result = {"ok": False}
    state = {"previous": None}

    def snapshot_done(v, task):
        try:
            surface = v.get_snapshot_finish(task)
            still = still_part(surface, width)
            if state["previous"] is not None and np.array_equal(still, state["previous"]):
                surface.write_to_png(out)
                result["ok"] = True
                Gtk.main_quit()
                return
            state["previous"] = still
        except GLib.Error:
            pass
        GLib.timeout_add(POLL_MS, take)

    def take():
        view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, snapshot_done)
        return False

    def readiness_known(v, task):
        try:
            ready = v.evaluate_javascript_finish(task).to_boolean()
        except GLib.Error:
            ready = False
        GLib.timeout_add(POLL_MS, take if ready else ask_ready)

    def ask_ready():
        view.evaluate_javascript(READY, -1, None, None, None, readiness_known)
        return False

    def loaded(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            v.evaluate_javascript(setup, -1, None, None, None, None, None)
            ask_ready()

    view.connect("load-changed", loaded)
    GLib.timeout_add(CAP_MS, Gtk.main_quit)
    view.load_uri(url)
    Gtk.main()
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else ""))
