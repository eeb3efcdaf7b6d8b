#!/usr/bin/env bash
# Sets up the machine if needed, builds the release build and makes from it the Debian package,
# build/package/karvelon_<version>_amd64.deb (install it with: apt install ./karvelon_<version>_amd64.deb),
# and the portable archive, build/package/karvelon-<version>-linux-x86_64.tar.gz.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/build.sh" --target karvelon_deb karvelon_archive
ls "$root"/build/package/karvelon_*_amd64.deb "$root"/build/package/karvelon-*-linux-x86_64.tar.gz
