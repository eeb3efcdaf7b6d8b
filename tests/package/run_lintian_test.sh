#!/usr/bin/env bash
# Checks the Debian package with lintian: no error and no warning. Overrides, each with its reason,
# live in the package's own packaging/debian/karvelon.lintian-overrides, as in any Debian package.
#
# usage: run_lintian_test.sh PACKAGE.deb
set -uo pipefail

package=$1
report=$(lintian --no-cfg --display-level '>=warning' --tag-display-limit 0 "$package" 2>&1)
status=$?
echo "$report"

if grep -q '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian reports $(grep -c '^E: ' <<<"$report") errors and $(grep -c '^W: ' <<<"$report") warnings"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: lintian itself failed ($status)"
  exit 1
fi
echo "PASS: lintian finds no error and no warning"
