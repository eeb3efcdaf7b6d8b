#!/usr/bin/env bash
# Runs the editor and page tests ROUNDS times in a row (default 5) while one busy loop per core
# keeps the machine loaded, and stops at the first round that fails. The UI tests wait for
# signals rather than fixed times; this shows they do on a loaded machine. Run after a build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-5}"
build="$root/build"

busy=()
for _ in $(seq "$(nproc)"); do
  ( while :; do :; done ) &
  busy+=("$!")
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT

for round in $(seq "$rounds"); do
  start=$(date +%s)
  (cd "$build" && ctest --output-on-failure -L 'editor|page' -E '^package_' \
     && ctest --output-on-failure -R 'HostedEditor|HostRunLoop|^hosted_editor_|^jalv_editor$' -E '^package_') \
    > "$build/ui-under-load-$round.log" 2>&1 \
    || { echo "round $round of $rounds failed under load; see $build/ui-under-load-$round.log" >&2; exit 1; }
  passed=$(grep -h "tests passed" "$build/ui-under-load-$round.log" | tr '\n' ' ')
  echo "round $round of $rounds passed in $(( $(date +%s) - start )) s with $(nproc) busy loops: $passed"
done
