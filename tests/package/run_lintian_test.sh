#!/usr/bin/env bash
# Checks the Debian package with lintian: no error, and no warning but those the README lists with
# their reasons (packaging/lintian-accepted: one tag a line, then its reason).
#
# usage: run_lintian_test.sh PACKAGE.deb ACCEPTED_LIST
set -uo pipefail

package=$1 accepted=$2
report=$(lintian --no-cfg --display-level '>=warning' --tag-display-limit 0 "$package" 2>&1)
status=$?
echo "$report"

failures=0
if grep -q '^E: ' <<<"$report"; then
  echo "FAIL: lintian reports errors"
  failures=1
fi
while read -r tag; do
  if ! grep -q "^$tag " "$accepted"; then
    echo "FAIL: lintian warns $tag, which $accepted does not accept"
    failures=1
  fi
done < <(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' <<<"$report" | sort -u)
if [ "$status" -ne 0 ] && [ "$failures" -eq 0 ] && ! grep -q '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian itself failed ($status)"
  failures=1
fi
[ "$failures" -eq 0 ] && echo "PASS: lintian finds no error and only accepted warnings"
exit "$failures"
