#!/usr/bin/python3
"""Loads the page in WebKitGTK (the engine of the Linux plug-in window) with the stand-in backend
and writes a PNG of the view.

    xvfb-run -a /usr/bin/python3 webkit_snapshot.py URL OUT.png WIDTH HEIGHT
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_backend.js")
SETTLE_MS = 1500          # images decoded, first frames drawn, the scale refreshed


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

    def snapshot_done(v, task):
        try:
            v.get_snapshot_finish(task).write_to_png(out)
            result["ok"] = True
        finally:
            Gtk.main_quit()

    def take():
        view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, snapshot_done)
        return False

    def loaded(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            v.evaluate_javascript(setup, -1, None, None, None, None, None)
            GLib.timeout_add(SETTLE_MS, take)

    view.connect("load-changed", loaded)
    GLib.timeout_add(30000, Gtk.main_quit)
    view.load_uri(url)
    Gtk.main()
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else ""))
