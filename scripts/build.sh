#!/usr/bin/env bash
# Sets up the machine if needed, then configures and builds. Extra arguments go to the build
# (for example --target KARVELON_VST3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/bootstrap.sh"

# Relative paths in the compiler cache let fresh clones in other folders reuse it.
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" "$@"
