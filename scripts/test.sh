#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (the widget tests offscreen); then
# builds and checks the Debian package (scripts/package.sh, scripts/check-package.sh); then
# builds the tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all
# once more; then runs each fuzz target for a minute (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen

echo "== tests"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKQ_WARNINGS_AS_ERRORS=ON
cmake --build "$root/build/test" -j"$(nproc)"
ctest --test-dir "$root/build/test" --output-on-failure -j"$(nproc)"

echo "== the Debian package"
# Built in Release for /usr and checked by lintian (errors fail), then its contents, dependencies,
# desktop entry and metadata.
"$root/scripts/package.sh"
"$root/scripts/check-package.sh" "$root"/build/package/kqdownsys_*.deb

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
# The test listing at build time runs the executables too, so the options hold from here on.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKQ_WARNINGS_AS_ERRORS=ON -DKQ_SANITIZE=ON
cmake --build "$root/build/asan" -j"$(nproc)" --target kqtests kqqttests
ctest --test-dir "$root/build/asan" --output-on-failure -j"$(nproc)"

echo "== fuzz targets"
"$root/scripts/fuzz.sh" 60
