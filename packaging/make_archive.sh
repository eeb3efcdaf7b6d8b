#!/usr/bin/env bash
# Makes the portable archive for distributions without dpkg (the build's karvelon_archive target
# runs it): karvelon-<version>-linux-x86_64.tar.gz, one folder holding the VST3 and LV2 bundles,
# their factory presets (vst3-presets, KARVELON-presets.lv2), bin/karvelon-render, its report script, man page and documents, and install.sh.
#
# usage: make_archive.sh VERSION SOURCE_ROOT BUILD_ROOT OUTPUT_DIR
set -euo pipefail
[ $# -eq 4 ] || { sed -n '6p' "$0" >&2; exit 2; }
version=$1 source_root=$2 build_root=$3 output_dir=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
name="karvelon-$version-linux-x86_64"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_root" --prefix "$work/usr" --component karvelon >/dev/null
top="$work/$name"
mkdir -p "$top/bin" "$top/share/karvelon" "$top/share/man/man1" "$top/share/doc/karvelon"
mv "$work/usr/lib/vst3/KARVELON.vst3" "$work/usr/lib/lv2/KARVELON.lv2" "$work/usr/lib/lv2/KARVELON-presets.lv2" "$top/"
mv "$work/usr/share/vst3/presets/Dravo Audio/KARVELON" "$top/vst3-presets"
mv "$work/usr/bin/karvelon-render" "$top/bin/"
mv "$work/usr/share/karvelon/analysis_report.py" "$top/share/karvelon/"
mv "$work/usr/share/man/man1/karvelon-render.1" "$top/share/man/man1/"
mv "$work/usr/share/doc/karvelon/"* "$top/share/doc/karvelon/"
bash "$here/make_copyright.sh" "$source_root" "$top/share/doc/karvelon/copyright"
install -m 0755 "$here/archive/install.sh" "$top/install.sh"
echo "$version" > "$top/VERSION"

# Stripped as Debian strips: the symbols a plug-in exports to its host stay, nothing else does.
for module in "$top/KARVELON.vst3/Contents/x86_64-linux/KARVELON.so" "$top/KARVELON.lv2/libKARVELON.so"; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
done
strip --remove-section=.comment --remove-section=.note "$top/bin/karvelon-render"

# Folders and programs 0755, everything else 0644, owned by root, in a fixed order and time, so
# the same build gives the same archive.
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
chmod 0755 "$top/install.sh" "$top/bin/karvelon-render" "$top/share/karvelon/analysis_report.py"
# The release's date, as the package's changelog (made from CHANGELOG.md) gives it.
/usr/bin/python3 "$here/make_debian_changelog.py" "$source_root/CHANGELOG.md" "$here/debian/control" "$work/changelog"
epoch=$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp)
mkdir -p "$output_dir"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$work" -cf - "$name" \
  | gzip -9n > "$output_dir/$name.tar.gz.partial"
mv "$output_dir/$name.tar.gz.partial" "$output_dir/$name.tar.gz"
echo "make_archive: wrote $output_dir/$name.tar.gz"
