#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (the widget tests offscreen).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKQ_WARNINGS_AS_ERRORS=ON
cmake --build "$root/build/test" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build/test" --output-on-failure -j"$(nproc)"
