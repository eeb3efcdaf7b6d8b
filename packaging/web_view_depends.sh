#!/usr/bin/env bash
# Prints the substitution variable webview:Depends: the packages, with their version floors, of
# the libraries JUCE's web view opens at run time (GTK 3, GLib, WebKitGTK 4.1, its JavaScriptCore
# and libsoup 3).
#
# usage: web_view_depends.sh JUCE_MODULES_DIR   (run where debian/control is, as dh_shlibdeps is)
#
# No binary of ours links these libraries, so dpkg-shlibdeps cannot see them. A stand-in program
# is linked against exactly the functions the web view looks up by name (read from JUCE's source),
# and dpkg-shlibdeps takes each package's floor from its symbols file, as for a linked library.
set -euo pipefail
[ $# -eq 1 ] || { sed -n '5p' "$0" >&2; exit 2; }
source_file="$1/juce_gui_extra/native/juce_WebBrowserComponent_linux.cpp"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t functions < <(grep -o 'makeSymbolBinding *([^,]*, *"[A-Za-z_0-9]*")' "$source_file" \
                         | sed 's/.*"\(.*\)")/\1/' | sort -u)
# A handful would mean the source changed its form and most functions went unseen.
[ "${#functions[@]}" -ge 40 ] || { echo "web_view_depends: found only ${#functions[@]} functions in $source_file" >&2; exit 1; }

{
  for f in "${functions[@]}"; do echo "extern void $f(void);"; done
  echo "void (*const used[])(void) = {"
  for f in "${functions[@]}"; do echo "    $f,"; done
  echo "};"
  echo "int main(void) { return used[0] == 0; }"
} > "$work/stand_in.c"

# Unresolved functions fail the link: each one the web view looks up must be in these libraries.
# Only the libraries that define one of them are kept as needed.
# shellcheck disable=SC2046
cc -o "$work/stand_in" "$work/stand_in.c" -Wl,--as-needed \
   $(pkg-config --libs webkit2gtk-4.1 javascriptcoregtk-4.1 libsoup-3.0 gtk+-3.0 glib-2.0 gobject-2.0 gio-2.0)

# Keep only the libraries the stand-in calls into; the C library is our binaries' own business.
dpkg-shlibdeps -O -pwebview --ignore-missing-info -xlibc6 "$work/stand_in" 2>"$work/log" \
  || { cat "$work/log" >&2; exit 1; }
