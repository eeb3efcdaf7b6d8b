#!/usr/bin/env bash
# Writes the copyright file the package and the archive ship: packaging/copyright.in followed by
# the full text of each licence it names, taken from Debian's copyright file for JUCE, which the
# build's JUCE came with.
#
# usage: make_copyright.sh SOURCE_ROOT OUTPUT
set -euo pipefail
[ $# -eq 2 ] || { sed -n '6p' "$0" >&2; exit 2; }
source_root=$1 output=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
juce_copyright="$source_root/.deps/juce/usr/share/doc/juce-modules-source/copyright"
{
  cat "$here/copyright.in"
  licences=$(sed -n 's/^License: //p' "$here/copyright.in" | sed 's/ and /\n/g' | sort -u)
  for licence in $licences; do
    # A stand-alone licence paragraph: "License: NAME" with no Files field before it.
    text=$(awk -v name="$licence" '
      BEGIN { RS = ""; FS = "\n" }
      $1 == "License: " name { print; exit }' "$juce_copyright")
    [ -n "$text" ] || { echo "make_copyright: no text of the licence $licence in $juce_copyright" >&2; exit 1; }
    printf '\n%s\n' "$text"
  done
} > "$output"
