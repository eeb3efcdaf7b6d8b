#!/usr/bin/env bash
# Runs a command as on a user's system that has the run-time libraries but none of their -dev
# packages: in a private mount namespace, the system library folder is overlaid with one in which
# every unversioned lib*.so link (what only -dev packages install, and what a program opening a
# library by its development name finds) is hidden. Nothing outside this command sees a change.
#
# usage: run_without_dev_library_names.sh COMMAND [ARGUMENT...]
set -euo pipefail

libraries=/usr/lib/x86_64-linux-gnu
probe=libgtk-3.so

if [ "${KARVELON_IN_PRIVATE_MOUNTS:-}" != 1 ]; then
  [ -e "$libraries/$probe" ] || { echo "no $libraries/$probe: nothing to hide on this machine" >&2; exit 1; }
  # Root makes the namespace directly; anyone else through a user namespace of their own.
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  exec env KARVELON_IN_PRIVATE_MOUNTS=1 unshare --mount --propagation private "${as_root[@]}" bash "$0" "$@"
fi

layer=$(mktemp -d)
mkdir "$layer/upper" "$layer/work"
hidden=0
# An overlay whiteout (a character device 0:0) hides the name below it.
while IFS= read -r -d '' link; do
  mknod "$layer/upper/${link##*/}" c 0 0
  hidden=$((hidden + 1))
done < <(find "$libraries" -maxdepth 1 -name 'lib*.so' -type l -print0)
mount -t overlay overlay -o "lowerdir=$libraries,upperdir=$layer/upper,workdir=$layer/work" "$libraries"

if [ -e "$libraries/$probe" ] || [ ! -e "$libraries/$probe.0" ]; then
  echo "the overlay did not hide $probe while keeping $probe.0" >&2
  exit 1
fi
echo "hid $hidden unversioned library names in $libraries"
status=0
"$@" || status=$?
# The namespace ends with this script; the layer's files go now.
umount --lazy "$libraries"
rm -rf "$layer"
exit $status
