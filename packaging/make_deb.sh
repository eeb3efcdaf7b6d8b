#!/usr/bin/env bash
# Makes the Debian package from the built plug-in and render command (the build's karvelon_deb
# target runs it; scripts/package.sh is the command to use).
#
# usage: make_deb.sh VERSION VST3_BUNDLE LV2_BUNDLE RENDER_TOOL SOURCE_ROOT BUILD_ROOT OUTPUT.deb
#
# The package installs the VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2 (where hosts look),
# karvelon-render in /usr/bin with the script that draws its analysis report in /usr/share/karvelon,
# and its documents in /usr/share/doc/karvelon. Its dependencies are
# what dpkg-shlibdeps finds for the linked libraries, plus what the editor opens at run time (GTK 3,
# WebKitGTK 4.1 with its JavaScriptCore and libsoup 3, GLib) and the fonts the page's families
# resolve to, at least at the versions of the building system, and python3 for the report's
# drawing script. matplotlib, with which that script draws the picture, is only suggested: its
# dependencies bring compilers and development headers onto a desktop, and the report's figures
# (JSON) need none of it.
set -euo pipefail

[ $# -eq 7 ] || { sed -n '4p' "$0" >&2; exit 2; }
version=$1 vst3=$2 lv2=$3 render=$4 source_root=$5 build_root=$6 output=$7
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Libraries the web view opens by name at run time (dpkg-shlibdeps cannot see them) and the
# fonts that draw the page as designed: DejaVu is the default sans-serif and serif face and draws
# the knob's tick numbers; Liberation Serif is the metric-compatible "Times New Roman".
runtime_packages=(libgtk-3-0 libglib2.0-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0
                  fonts-dejavu-core fonts-liberation2 python3)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/karvelon"
doc="$pkg/usr/share/doc/karvelon"
install -d -m 0755 "$pkg/DEBIAN" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$pkg/usr/bin" "$doc" "$pkg/usr/share/man/man1" \
  "$pkg/usr/share/karvelon"

cp -R "$vst3" "$pkg/usr/lib/vst3/KARVELON.vst3"
cp -R "$lv2" "$pkg/usr/lib/lv2/KARVELON.lv2"
install -m 0755 "$render" "$pkg/usr/bin/karvelon-render"
# Where the installed karvelon-render looks for it: ../share/karvelon from its own folder.
install -m 0755 "$source_root/tools/render/analysis_report.py" "$pkg/usr/share/karvelon/analysis_report.py"

# Debian's modes: folders and executables 0755, everything else 0644 (shared objects included).
find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg/usr/lib" -type f -exec chmod 0644 {} +

# Stripped as dh_strip strips: symbols a plug-in exports to its host stay, nothing else does.
modules=("$pkg/usr/lib/vst3/KARVELON.vst3/Contents/x86_64-linux/KARVELON.so" "$pkg/usr/lib/lv2/KARVELON.lv2/libKARVELON.so")
for module in "${modules[@]}"; do
  [ -f "$module" ] || { echo "make_deb: $module is missing" >&2; exit 1; }
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
done
strip --remove-section=.comment --remove-section=.note "$pkg/usr/bin/karvelon-render"

# Nothing of the build tree may be left in what users install: no run path, no source path.
for binary in "${modules[@]}" "$pkg/usr/bin/karvelon-render"; do
  if readelf -d "$binary" | grep -qE '\((RPATH|RUNPATH)\)'; then
    echo "make_deb: ${binary#"$pkg"} has a run path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')" >&2
    exit 1
  fi
  for tree in "$source_root" "$build_root"; do
    if grep -qaF -- "$tree" "$binary"; then
      echo "make_deb: ${binary#"$pkg"} names the build tree: $(grep -aoF -- "$tree" "$binary" | head -n 1)..." >&2
      exit 1
    fi
  done
done

# Documents: the copyright with the full texts of the licences it names (from Debian's copyright
# file for JUCE, which the build's JUCE came with), the changelog, the README and a manual page.
juce_copyright="$source_root/.deps/juce/usr/share/doc/juce-modules-source/copyright"
{
  cat "$here/copyright.in"
  licences=$(sed -n 's/^License: //p' "$here/copyright.in" | sed 's/ and /\n/g' | sort -u)
  for licence in $licences; do
    # A stand-alone licence paragraph: "License: NAME" with no Files field before it.
    text=$(awk -v name="$licence" '
      BEGIN { RS = ""; FS = "\n" }
      $1 == "License: " name { print; exit }' "$juce_copyright")
    [ -n "$text" ] || { echo "make_deb: no text of the licence $licence in $juce_copyright" >&2; exit 1; }
    printf '\n%s\n' "$text"
  done
} > "$doc/copyright"
gzip -9n -c "$here/changelog" > "$doc/changelog.gz"
gzip -9n -c "$source_root/README.md" > "$doc/README.md.gz"
gzip -9n -c "$here/karvelon-render.1" > "$pkg/usr/share/man/man1/karvelon-render.1.gz"
chmod 0644 "$doc/"* "$pkg/usr/share/man/man1/"*

# The linked libraries, as dpkg-shlibdeps finds them (it reads a debian/control beside it).
mkdir -p "$stage/debian"
printf 'Source: karvelon\n\nPackage: karvelon\nArchitecture: amd64\n' > "$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O -e"${modules[0]#"$stage/"}" -e"${modules[1]#"$stage/"}" \
           -ekarvelon/usr/bin/karvelon-render 2>"$stage/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') \
  || { cat "$stage/shlibdeps.log" >&2; exit 1; }
[ -n "$shlibs" ] || { echo "make_deb: dpkg-shlibdeps found no libraries" >&2; cat "$stage/shlibdeps.log" >&2; exit 1; }

depends="$shlibs"
for package in "${runtime_packages[@]}"; do
  installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) \
    || { echo "make_deb: $package is not installed on the building system" >&2; exit 1; }
  # The upstream version: a later Debian revision or security update of it satisfies users too.
  upstream=${installed#*:}
  upstream=${upstream%-*}
  depends+=", $package (>= $upstream)"
done

installed_size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
    "$here/control.in" > "$pkg/DEBIAN/control"
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$(dirname "$output")"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$output.partial" >/dev/null
mv "$output.partial" "$output"
echo "make_deb: wrote $output"
