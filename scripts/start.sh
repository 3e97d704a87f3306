#!/usr/bin/env bash
# Sets up the machine, builds KQDownSys in Release and starts its window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j"$(nproc)"
exec "$root/build/release/KQDownSys" "$@"
