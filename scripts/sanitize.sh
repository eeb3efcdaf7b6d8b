#!/usr/bin/env bash
# Runs the engine and processor tests under AddressSanitizer and UndefinedBehaviorSanitizer, a
# bounded libFuzzer run on the state parser, and the concurrency test under ThreadSanitizer.
# Each configuration has its own build folder (build-asan, build-tsan) and builds only the targets
# it runs; JUCE's modules are compiled once per configuration. Any sanitizer report fails the run.
#
#   KARVELON_FUZZ_RUNS     inputs the fuzzer tries (default 200000, about two minutes)
#   KARVELON_JOBS          parallel compile jobs (default 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KARVELON_JOBS:-2}"
# A fixed seed and number of inputs keep the run the same on every machine.
fuzz_runs="${KARVELON_FUZZ_RUNS:-200000}"
suppressions="$root/tests/sanitizers"

export CCACHE_BASEDIR="$root"

step_start=$SECONDS
step() {
  echo "sanitize: $1 ($((SECONDS - step_start)) s so far)"
}

# -O1 keeps the instrumented builds quick to compile and the tests quick enough to run.
configure() {
  local dir="$1"; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    "$@" >/dev/null
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

# AddressSanitizer and UndefinedBehaviorSanitizer, with libFuzzer's coverage instrumentation so
# that the fuzzer shares this build instead of compiling JUCE a third time.
step "configuring build-asan"
configure build-asan -DKARVELON_SANITIZE=address,undefined -DKARVELON_FUZZ=ON
cmake --build "$root/build-asan" -j "$jobs" --target engine_tests processor_tests state_fuzzer
step "engine tests under ASan and UBSan"
"$root/build-asan/tests/engine_tests" --gtest_brief=1
step "processor tests under ASan and UBSan"
# The two-minute automation soak runs in the normal build; instrumented it would take several.
"$root/build-asan/tests/processor_tests" --gtest_brief=1 --gtest_filter='-AutomationSoak.*'

step "fuzzing the state parser: ${fuzz_runs} inputs from seed 1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# New inputs go into the first folder, so the committed seeds stay as they are; an input that
# crashes, leaks or hangs is kept in build-asan/fuzz-artifacts to be replayed.
artifacts="$root/build-asan/fuzz-artifacts"
mkdir -p "$artifacts"
"$root/build-asan/tests/fuzz/state_fuzzer" -seed=1 -runs="$fuzz_runs" -timeout=60 -rss_limit_mb=2048 \
  -max_len=131072 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus/state"

# ThreadSanitizer on the test where the audio thread meets the control thread.
step "configuring build-tsan"
configure build-tsan -DKARVELON_SANITIZE=thread
cmake --build "$root/build-tsan" -j "$jobs" --target processor_tests
step "concurrency test under TSan"
"$root/build-tsan/tests/processor_tests" --gtest_brief=1 --gtest_filter='ConcurrencyTest.*'

step "done"
