#!/usr/bin/env bash
# Sets up the machine if needed, builds the release build and makes the Debian package from it:
# build/package/karvelon_<version>_amd64.deb (install it with: apt install ./karvelon_<version>_amd64.deb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/build.sh" --target karvelon_deb
ls "$root"/build/package/karvelon_*_amd64.deb
