#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt already uses for Debian 12 (bookworm), so that
# everything fetched for the build and its tests comes from the same place.
set -euo pipefail

uri=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  uri=$(awk '/^URIs:/{u=$2} /^Suites:/{ if ($0 ~ /(^| )bookworm( |$)/) {print u; exit} }' \
    /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
  uri=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
fi
[ -n "$uri" ] || { echo "no Debian bookworm source configured in apt" >&2; exit 1; }
echo "$uri"
