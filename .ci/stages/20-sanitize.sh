#!/usr/bin/env bash
# Every test again on a build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
# Any report ends the process that made it with a failure, which fails its test; the test log is
# searched as well, for a report from a process whose exit status a test does not look at.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-sanitize
# Debug: unoptimised code keeps every access the sanitizers should see, and builds no slower.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANTRO_SANITIZE=ON -DZANTRO_WERROR=ON
cmake --build "$build" -j2

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Only leaks inside the toolkit's libraries are listed there, each with its reason.
export LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp:print_suppressions=0

ctest --test-dir "$build" --output-on-failure --timeout 600 -j2

log=$build/Testing/Temporary/LastTest.log
if grep -nE 'ERROR: (Address|Leak)Sanitizer|runtime error: |SUMMARY: (Address|Undefined|Leak)' "$log"; then
    echo "sanitize: a sanitizer reported the lines above (full output in $log)" >&2
    exit 1
fi
echo "sanitize: no reports"
