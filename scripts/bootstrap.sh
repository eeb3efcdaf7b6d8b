#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: a second run only verifies what is already there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick xdotool
  python3-numpy python3-scipy
  ardour
  # the page: its artwork generator and its browser tests
  python3-pil chromium fonts-dejavu-core fonts-liberation2
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_debian_packages() {
  local missing=()
  for p in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=900 update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends "${missing[@]}"
  fi
}

# JUCE 8 is only packaged for Debian's next release. Fetch its source packages through a private
# apt state so the machine's own apt configuration stays untouched, from the same mirror the
# machine already uses for Debian.
juce_version="8.0.6+ds-2"
juce_sha256_modules="a57ea8fd7b7c9e213b04737c8f28cee7a4fdb0930fce16dae28f822965a5872e"
juce_sha256_data="ecc4a578b6927a59b7805839a955697242a4848a66fbe9ac99c9405cb7df3b91"
# JUCE 8's prebuilt juceaide needs a newer C library than Debian 12 has; the JUCE 7 one runs here
# and writes the same binary-data sources.
juceaide_version="7.0.5+ds-1"
juceaide_sha256_deb="41e7434520f93f82c628c6e40ba30168a37181d0d45b2a541573b2669040f725"

debian_mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/{u=$2} /^Suites:/{ if ($0 ~ /(^| )bookworm( |$)/) {print u; exit} }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "bootstrap: no Debian bookworm source configured in apt" >&2; exit 1; }
  echo "$uri"
}

verify_sha256() { echo "$2  $1" | sha256sum -c --quiet - >/dev/null 2>&1; }

fetch_juce_packages() {
  local dl="$deps/downloads" state="$deps/apt-state"
  mkdir -p "$dl"
  local modules="$dl/juce-modules-source_${juce_version}_amd64.deb"
  local data="$dl/juce-modules-source-data_${juce_version}_all.deb"
  local old="$dl/juce-modules-source_${juceaide_version}_amd64.deb"
  if verify_sha256 "$modules" "$juce_sha256_modules" && verify_sha256 "$data" "$juce_sha256_data" \
     && verify_sha256 "$old" "$juceaide_sha256_deb"; then
    return
  fi
  local mirror; mirror=$(debian_mirror)
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc"
  {
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
  } > "$state/etc/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$state/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
              -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -q)
  apt-get "${opts[@]}" update >/dev/null
  (cd "$dl" && apt-get "${opts[@]}" download \
     "juce-modules-source=$juce_version" "juce-modules-source-data=$juce_version" \
     "juce-modules-source=$juceaide_version" >/dev/null)
  verify_sha256 "$modules" "$juce_sha256_modules" || { echo "bootstrap: checksum mismatch: $modules" >&2; exit 1; }
  verify_sha256 "$data" "$juce_sha256_data" || { echo "bootstrap: checksum mismatch: $data" >&2; exit 1; }
  verify_sha256 "$old" "$juceaide_sha256_deb" || { echo "bootstrap: checksum mismatch: $old" >&2; exit 1; }
}

extract_juce() {
  local stamp="$deps/juce/.extracted-$juce_version-$juceaide_version"
  [ -f "$stamp" ] && return
  rm -rf "$deps/juce" "$deps/juce-old"
  mkdir -p "$deps/juce" "$deps/juce-old"
  dpkg-deb -x "$deps/downloads/juce-modules-source_${juce_version}_amd64.deb" "$deps/juce"
  dpkg-deb -x "$deps/downloads/juce-modules-source-data_${juce_version}_all.deb" "$deps/juce"
  dpkg-deb -x "$deps/downloads/juce-modules-source_${juceaide_version}_amd64.deb" "$deps/juce-old"
  mkdir -p "$deps/juce/bin"
  cp "$deps/juce-old/usr/lib/x86_64-linux-gnu/juce/juceaide" "$deps/juce/bin/juceaide"
  rm -rf "$deps/juce-old"
  "$deps/juce/bin/juceaide" version >/dev/null 2>&1 || "$deps/juce/bin/juceaide" --help >/dev/null 2>&1 || true
  touch "$stamp"
}

# Node comes with the machine image; Debian's own is the fallback on a bare Debian 12.
install_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends nodejs npm
}

# playwright-core drives Debian's chromium; it must never fetch a browser of its own.
install_node_modules() {
  local stamp="$root/node_modules/.package-lock.json"
  [ -f "$stamp" ] && [ ! "$root/package-lock.json" -nt "$stamp" ] && return
  (cd "$root" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
}

install_debian_packages
install_node
install_node_modules
fetch_juce_packages
extract_juce
echo "bootstrap: ready (JUCE $juce_version in .deps/juce)"
