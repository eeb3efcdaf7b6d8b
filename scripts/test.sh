#!/usr/bin/env bash
# Sets up, builds everything and runs every test, then the sanitizer and fuzzing checks
# (scripts/sanitize.sh; KARVELON_SKIP_SANITIZERS=1 leaves them out of a quick local run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The package and the archive are made too: their tests install what users install.
bash "$root/scripts/build.sh" --target all karvelon_deb karvelon_archive
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"

if [ "${KARVELON_SKIP_SANITIZERS:-0}" != "1" ]; then
  bash "$root/scripts/sanitize.sh"
fi
