#!/usr/bin/env bash
# Builds the download benchmark in Release and runs it: a 64 KiB image downloaded to a simulated
# PLC in virtual time. Arguments go to kqbench: --series 1, 2 or 3 (the default) chooses the PLC,
# --bytes N another image size (for example --series 1 --bytes 131072), --fast adds the fast link
# side by side, --verify the read-back, --turnaround MS a slower PLC, --real-time real-time runs
# over a pseudo-terminal (kqbench --help lists them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j"$(nproc)" --target kqbench
exec "$root/build/release/tools/kqbench" "$@"
