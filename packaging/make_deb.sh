#!/usr/bin/env bash
# Makes the Debian package from the release build, with debhelper (the build's karvelon_deb
# target runs it; scripts/package.sh is the command to use).
#
# usage: make_deb.sh SOURCE_ROOT BUILD_ROOT OUTPUT_DIR STATIC_ARCHIVE...
#
# packaging/debian is the package's definition; its rules install the build with
# `cmake --install`, and dh strips, compresses, sets modes and finds the Depends. The static
# archives linked into the binaries are named so that Built-Using can name their sources.
set -euo pipefail

[ $# -ge 3 ] || { sed -n '5p' "$0" >&2; exit 2; }
source_root=$1 build_root=$2 output_dir=$3
shift 3
archives=("$@")
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
juce="$source_root/.deps/juce"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/karvelon"
mkdir -p "$tree"
cp -R "$here/debian" "$tree/debian"
# The package's changelog is made from CHANGELOG.md, where the release history is kept.
/usr/bin/python3 "$here/make_debian_changelog.py" "$source_root/CHANGELOG.md" "$here/debian/control" \
  "$tree/debian/changelog"

bash "$here/make_copyright.sh" "$source_root" "$tree/debian/copyright"

# Built-Using names the sources compiled into the binaries: JUCE, from Debian's source package,
# and the codecs, linked from Debian's static archives.
juce_deb=$(ls "$source_root"/.deps/downloads/juce-modules-source_8*_amd64.deb)
built_using=$(
  {
    echo "$(dpkg-deb -f "$juce_deb" Source) (= $(dpkg-deb -f "$juce_deb" Version))"
    for archive in "${archives[@]}"; do
      package=$(dpkg-query -S "$archive" | cut -d: -f1 | head -n 1)
      dpkg-query -W -f '${source:Package} (= ${source:Version})\n' "$package"
    done
  } | sort -u | paste -sd, - | sed 's/,/, /g')

(cd "$tree" && KARVELON_BUILD_DIR="$build_root" KARVELON_SOURCE_DIR="$source_root" \
   KARVELON_JUCE_MODULES="$juce/usr/share/juce/modules" \
   KARVELON_BUILT_USING="$built_using" \
   dpkg-buildpackage --build=binary --no-sign --no-pre-clean >"$work/build.log" 2>&1) \
  || { cat "$work/build.log" >&2; echo "make_deb: dpkg-buildpackage failed" >&2; exit 1; }

deb=$(ls "$work"/karvelon_*_amd64.deb)
# Nothing of the build tree may be left in what users install: no run path, no source path.
dpkg-deb -x "$deb" "$work/contents"
while IFS= read -r -d '' binary; do
  [ "$(head -c 4 "$binary" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  if readelf -d "$binary" | grep -qE '\((RPATH|RUNPATH)\)'; then
    echo "make_deb: ${binary#"$work/contents"} has a run path" >&2
    exit 1
  fi
  for path in "$source_root" "$build_root"; do
    if grep -qaF -- "$path" "$binary"; then
      echo "make_deb: ${binary#"$work/contents"} names the build tree: $(grep -aoF -- "$path" "$binary" | head -n 1)" >&2
      exit 1
    fi
  done
done < <(find "$work/contents" -type f -print0)

mkdir -p "$output_dir"
cp "$deb" "$output_dir/$(basename "$deb").partial"
mv "$output_dir/$(basename "$deb").partial" "$output_dir/$(basename "$deb")"
echo "make_deb: wrote $output_dir/$(basename "$deb")"
