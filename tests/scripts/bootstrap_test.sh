#!/usr/bin/env bash
# Runs a copy of scripts/bootstrap.sh against a scratch .deps, with apt-get, apt-cache, dpkg-query
# and sudo replaced by stand-ins that serve the pinned JUCE packages from a local folder, and
# checks what it does on a fresh machine, on a second run, after parts of .deps went missing,
# with a juceaide that cannot run and with a mirror that no longer has a pinned version.
#
# usage: bootstrap_test.sh SOURCE_ROOT PACKAGE_FOLDER
#   PACKAGE_FOLDER holds the pinned .deb files (the .deps/downloads of a bootstrapped tree).
set -uo pipefail

source_root=$1
package_folder=$2
script="$source_root/scripts/bootstrap.sh"
pinned() { sed -n "s/^$1=\"\\(.*\\)\"\$/\\1/p" "$script"; }
juce_version=$(pinned juce_version)
modules_deb="juce-modules-source_${juce_version}_amd64.deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
deps="$root/.deps"
mkdir -p "$root/scripts" "$work/bin" "$work/pool"
cp "$script" "$source_root/scripts/debian_mirror.sh" "$root/scripts/"
cp -R "$source_root/scripts/juce-patches" "$root/scripts/"

# The stand-ins log every call, so the test can see what reached apt.
cat > "$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >> "$FAKE_APT_LOG"
command=""
for arg; do
  if [ -z "$command" ]; then
    case $arg in update | install | download) command=$arg ;; esac
    continue
  fi
  [ "$command" = download ] || continue
  name=${arg%%=*} version=${arg#*=}
  file=$(ls "$FAKE_POOL/${name}_${version}_"*.deb 2>/dev/null | head -n 1)
  [ -n "$file" ] || { echo "E: Version '$version' for '$name' was not found" >&2; exit 100; }
  cp "$file" .
done
EOF
cat > "$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
name=${*: -1}
for file in "$FAKE_POOL/${name}_"*.deb; do
  [ -e "$file" ] || continue
  version=${file##*/${name}_}
  echo "$name | ${version%%_*} | http://mirror.invalid/debian trixie/main amd64 Packages"
done
EOF
cat > "$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
name=${*: -1}
case " ${FAKE_MISSING_PACKAGES:-} " in
  *" $name "*) exit 1 ;;
  *) printf 'install ok installed' ;;
esac
EOF
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$work/bin/sudo"
# The page tests' npm modules are not this test's concern; npm stands in doing nothing.
printf '#!/usr/bin/env bash\nexit 0\n' > "$work/bin/npm"
chmod +x "$work/bin/"*

failures=0
current=""
fail() { echo "FAIL [$current]: $*"; failures=$((failures + 1)); }

# Serves the real pinned packages, plus whatever a case adds or takes away.
reset_pool() {
  rm -rf "$work/pool"
  mkdir -p "$work/pool"
  ln -s "$package_folder"/*.deb "$work/pool/"
}

# Runs the bootstrap copy; leaves its output in $output and its exit status in $status.
run_bootstrap() {
  : > "$work/apt.log"
  output=$(env PATH="$work/bin:$PATH" FAKE_POOL="$work/pool" FAKE_APT_LOG="$work/apt.log" \
             FAKE_MISSING_PACKAGES="${missing_packages:-}" "$@" bash "$root/scripts/bootstrap.sh" 2>&1)
  status=$?
}

expect_ready() {
  [ "$status" -eq 0 ] || fail "bootstrap failed ($status): $output"
  [ -x "$deps/juce/bin/juceaide" ] || fail "no juceaide"
  [ -f "$deps/juce/usr/share/juce/modules/juce_dsp/juce_dsp.h" ] || fail "no juce_dsp module"
  grep -qx juce_core "$deps/juce/.extracted-"* 2>/dev/null || fail "the stamp does not list the modules"
}

expect_output() { grep -qF -- "$1" <<<"$output" || fail "output lacks '$1': $output"; }

current="fresh machine"
reset_pool
missing_packages="ardour" run_bootstrap
expect_ready
grep -q ' install .*ardour' "$work/apt.log" || fail "the missing package was not installed"
grep -q " download juce-modules-source=$juce_version" "$work/apt.log" || fail "JUCE was not downloaded"
while read -r call; do
  [[ $call == *"-o DPkg::Lock::Timeout=900 "* ]] || fail "apt-get called without waiting for the lock: $call"
done < <(grep '^apt-get' "$work/apt.log")

current="second run"
juceaide_inode=$(stat -c %i "$deps/juce/bin/juceaide")
run_bootstrap
expect_ready
[ ! -s "$work/apt.log" ] || fail "apt was called again: $(cat "$work/apt.log")"
[ "$(stat -c %i "$deps/juce/bin/juceaide")" = "$juceaide_inode" ] || fail "JUCE was unpacked again"

# Our patches to JUCE's sources are applied once, after unpacking, and their absence is noticed.
patched="$deps/juce/usr/share/juce/modules/juce_gui_extra/native/juce_WebBrowserComponent_linux.cpp"
current="patches applied"
grep -q 'libwebkit2gtk-4.1.so.0' "$patched" || fail "the web view patch is not applied"
grep -q 'registrations' "$deps/juce/usr/share/juce/modules/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" \
  || fail "the VST3 client patch is not applied"

current="a patched file changed since"
sed -i 's/libwebkit2gtk-4.1.so.0/libwebkit2gtk-4.1.so.x/' "$patched"
run_bootstrap
expect_ready
expect_output "unpacking JUCE again"
grep -q 'libwebkit2gtk-4.1.so.0' "$patched" || fail "the web view patch was not applied again"

current="a patch that no longer applies"
printf -- '--- a/juce_core/juce_core.h\n+++ b/juce_core/juce_core.h\n@@ -1,1 +1,1 @@\n-no such line\n+another line\n' \
  > "$root/scripts/juce-patches/zz-stale.patch"
run_bootstrap
[ "$status" -ne 0 ] || fail "the bootstrap succeeded with a patch that does not apply"
expect_output "the JUCE patch scripts/juce-patches/zz-stale.patch does not apply"
rm "$root/scripts/juce-patches/zz-stale.patch"
current="the stale patch removed"
run_bootstrap
expect_ready

for part in bin/juceaide usr/share/juce/modules/juce_dsp usr/share/juce/modules usr/lib; do
  current="stamp present, $part missing"
  rm -rf "${deps:?}/juce/$part"
  run_bootstrap
  expect_ready
  expect_output "unpacking JUCE again"
done

# A library juceaide links that is broken on this machine; nothing else the bootstrap runs uses it.
current="juceaide cannot run"
mkdir -p "$work/broken-lib"
echo "not a library" > "$work/broken-lib/libfreetype.so.6"
run_bootstrap LD_LIBRARY_PATH="$work/broken-lib"
[ "$status" -ne 0 ] || fail "the bootstrap succeeded with a juceaide that cannot run"
expect_output "juceaide does not work on this machine"
! ls "$deps/juce/.extracted-"* >/dev/null 2>&1 || fail "a stamp was left for a juceaide that does not work"
current="juceaide runs again"
run_bootstrap
expect_ready

current="pinned version gone from the mirror"
rm -f "$deps/downloads/$modules_deb" "$work/pool/$modules_deb"
touch "$work/pool/juce-modules-source_99.0.0+ds-1_amd64.deb"
run_bootstrap
[ "$status" -ne 0 ] || fail "the bootstrap succeeded without the pinned package"
expect_output "no longer offers juce-modules-source version $juce_version"
expect_output "99.0.0+ds-1"

current="download is not the pinned file"
reset_pool
rm -f "$work/pool/$modules_deb"
echo "something else" > "$work/pool/$modules_deb"
run_bootstrap
[ "$status" -ne 0 ] || fail "the bootstrap accepted a file with the wrong checksum"
expect_output "checksum mismatch: juce-modules-source version $juce_version"
[ ! -e "$deps/downloads/$modules_deb" ] || fail "the wrong file was kept"

current="mirror serves the pinned file again"
reset_pool
run_bootstrap
expect_ready

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all bootstrap checks passed"
