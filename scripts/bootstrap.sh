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
  # karvelon-render --match-loudness: EBU R128 measurement
  libebur128-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth imagemagick xdotool
  python3-numpy python3-scipy
  # karvelon-render --analyse draws its report with matplotlib (and the package depends on it)
  python3-matplotlib
  ardour
  # LV2 hosts from Debian for the LV2 build's tests: lv2ls and lv2info (lilv-utils), jalv with a
  # JACK server to run it on (jackd2), and the LV2 core bundles (lv2-dev) that name the
  # plug-in classes
  lilv-utils jalv jackd2 lv2-dev
  # the page: its artwork generator and its browser tests
  python3-pil chromium fonts-dejavu-core fonts-liberation2
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1
  # our patches to JUCE's sources; the Debian package, its checks and the clean user system it is
  # installed into for the tests
  patch lintian debootstrap debhelper
  # karvelon-render's manual page, read as lintian reads it (man-db), and the package's changelog,
  # read as dpkg reads it (dpkg-dev), in their tests
  man-db dpkg-dev
  # the saturator a Linux user would otherwise pick, measured beside ours in the benchmarks
  calf-plugins
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_debian_packages() {
  local missing=()
  for p in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    # Others may be installing at the same time: wait for the dpkg lock instead of failing.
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
  bash "$root/scripts/debian_mirror.sh" || { echo "bootstrap: cannot tell which Debian mirror apt uses" >&2; exit 1; }
}

verify_sha256() { echo "$2  $1" | sha256sum -c --quiet - >/dev/null 2>&1; }

# The pinned packages, one a line: name, version, architecture, sha256.
juce_pins() {
  echo "juce-modules-source $juce_version amd64 $juce_sha256_modules"
  echo "juce-modules-source-data $juce_version all $juce_sha256_data"
  echo "juce-modules-source $juceaide_version amd64 $juceaide_sha256_deb"
}

fetch_juce_packages() {
  local dl="$deps/downloads" state="$deps/apt-state"
  mkdir -p "$dl"
  local name version arch sum missing=()
  while read -r name version arch sum; do
    verify_sha256 "$dl/${name}_${version}_${arch}.deb" "$sum" || missing+=("$name $version $arch $sum")
  done < <(juce_pins)
  [ ${#missing[@]} -eq 0 ] && return

  local mirror; mirror=$(debian_mirror)
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc"
  {
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
  } > "$state/etc/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$state/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
              -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -q)
  apt-get -o DPkg::Lock::Timeout=900 "${opts[@]}" update >/dev/null \
    || { echo "bootstrap: cannot read the package lists of $mirror" >&2; exit 1; }

  local pin offered file
  for pin in "${missing[@]}"; do
    read -r name version arch sum <<<"$pin"
    # A mirror drops a version once a newer one replaces it; say so rather than fail on a checksum.
    offered=$(apt-cache "${opts[@]}" madison "$name" 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2); print $2}' || true)
    if ! grep -qxF -- "$version" <<<"$offered"; then
      echo "bootstrap: the mirror $mirror no longer offers $name version $version" \
           "(it offers: $(echo $offered | sed 's/ /, /g; s/^$/none/'))" >&2
      echo "bootstrap: pin a version it offers, with its sha256, in scripts/bootstrap.sh" >&2
      exit 1
    fi
    (cd "$dl" && apt-get -o DPkg::Lock::Timeout=900 "${opts[@]}" download "$name=$version" >/dev/null) \
      || { echo "bootstrap: downloading $name version $version from $mirror failed" >&2; exit 1; }
    file="$dl/${name}_${version}_${arch}.deb"
    if ! verify_sha256 "$file" "$sum"; then
      rm -f "$file"
      echo "bootstrap: checksum mismatch: $name version $version from $mirror is not the pinned file" >&2
      exit 1
    fi
  done
}

# The build runs juceaide's binarydata mode; run that mode on a small file and check what it
# writes. A juceaide that cannot run here (a newer C library, a missing library) fails this.
check_juceaide() {
  local juceaide="$deps/juce/bin/juceaide" work status=0
  work=$(mktemp -d)
  printf 'juceaide' > "$work/payload"
  echo "$work/payload" > "$work/inputs"
  if ! "$juceaide" binarydata SmokeData SmokeData.h "$work" "$work/inputs" >"$work/log" 2>&1 \
     || ! grep -q 'payloadSize = 8;' "$work/SmokeData.h" 2>/dev/null; then
    echo "bootstrap: $juceaide does not work on this machine; its binarydata mode said:" >&2
    sed 's/^/  /' "$work/log" >&2
    status=1
  fi
  rm -rf "$work"
  return $status
}

# Our own changes to JUCE's sources, applied to the unpacked modules folder; each file says what it
# changes and why, and docs/dev/juce.md lists them.
juce_patches() { ls "$root/scripts/juce-patches/"*.patch 2>/dev/null | sort; }

juce_patches_digest() {
  local patch
  for patch in $(juce_patches); do sha256sum < "$patch"; done | sha256sum | cut -c1-16
}

# Applies every patch to a freshly unpacked tree. A patch that no longer applies (JUCE changed
# under it) stops the bootstrap: building without it would ship the fault it mends.
apply_juce_patches() {
  local modules="$deps/juce/usr/share/juce/modules" patch log
  for patch in $(juce_patches); do
    if ! log=$(patch -d "$modules" -p1 --forward --batch --no-backup-if-mismatch -r - < "$patch" 2>&1); then
      echo "bootstrap: the JUCE patch ${patch#"$root/"} does not apply to JUCE $juce_version:" >&2
      sed 's/^/  /' <<<"$log" >&2
      return 1
    fi
  done
}

# True while every patch is still applied as it was (nothing edited the patched files since).
juce_patches_applied() {
  local modules="$deps/juce/usr/share/juce/modules" patch
  for patch in $(juce_patches); do
    patch -d "$modules" -p1 -R --dry-run --batch --force -s < "$patch" >/dev/null 2>&1 || return 1
  done
}

# The stamp names the module folders it unpacked; each of them, the CMake files and juceaide must
# still be there, and the patches applied, or the stamp says nothing about the folder as it is now.
juce_extracted() {
  local stamp="$1" modules="$deps/juce/usr/share/juce/modules" module
  [ -f "$stamp" ] && [ -x "$deps/juce/bin/juceaide" ] && [ -d "$modules" ] \
    && [ -f "$deps/juce/usr/lib/x86_64-linux-gnu/cmake/JUCE-${juce_version%%+*}/JUCEUtils.cmake" ] || return 1
  while read -r module; do
    [ -z "$module" ] || [ -f "$modules/$module/$module.h" ] || return 1
  done < "$stamp"
  juce_patches_applied
}

extract_juce() {
  # A changed set of patches is a different tree: the stamp's name carries their digest.
  local stamp="$deps/juce/.extracted-$juce_version-$juceaide_version-patches-$(juce_patches_digest)"
  if juce_extracted "$stamp"; then
    check_juceaide >/dev/null 2>&1 && return
    echo "bootstrap: the unpacked juceaide does not run; unpacking JUCE again"
  elif [ -d "$deps/juce" ]; then
    echo "bootstrap: .deps/juce is not as the bootstrap left it (parts missing or other patches); unpacking JUCE again"
  fi
  rm -rf "$deps/juce" "$deps/juce-old"
  mkdir -p "$deps/juce" "$deps/juce-old"
  dpkg-deb -x "$deps/downloads/juce-modules-source_${juce_version}_amd64.deb" "$deps/juce"
  dpkg-deb -x "$deps/downloads/juce-modules-source-data_${juce_version}_all.deb" "$deps/juce"
  dpkg-deb -x "$deps/downloads/juce-modules-source_${juceaide_version}_amd64.deb" "$deps/juce-old"
  mkdir -p "$deps/juce/bin"
  cp "$deps/juce-old/usr/lib/x86_64-linux-gnu/juce/juceaide" "$deps/juce/bin/juceaide"
  rm -rf "$deps/juce-old"
  check_juceaide || exit 1
  apply_juce_patches || exit 1
  find "$deps/juce/usr/share/juce/modules" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort > "$stamp"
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
