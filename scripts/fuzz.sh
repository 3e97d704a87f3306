#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer) in build/fuzz and runs every one of them in turn for the given number of seconds
# (default 600), starting from its committed seed corpus and regression cases. The committed
# folders are only read: what a run adds to the corpus goes to a temporary folder. An input that
# breaks a target's properties is kept in build/fuzz/findings/<target>/ and fails the run.
#
#   scripts/fuzz.sh          ten minutes each, by hand
#   scripts/fuzz.sh 60       a minute each, as scripts/test.sh runs them
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
case "$seconds" in
    '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKQ_FUZZ=ON -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/fuzz" -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

failed=()
for source in "$root"/fuzz/targets/*.cpp; do
    name="$(basename "$source" .cpp)"
    findings="$root/build/fuzz/findings/$name"
    mkdir -p "$work/$name" "$findings"
    folders=("$work/$name" "$root/fuzz/corpus/$name")
    if [ -d "$root/fuzz/regressions/$name" ]; then
        folders+=("$root/fuzz/regressions/$name")
    fi
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
    if [ -f "$root/fuzz/dictionaries/$name.dict" ]; then
        options+=(-dict="$root/fuzz/dictionaries/$name.dict")
    fi
    echo "fuzz: $name for ${seconds}s"
    if "$root/build/fuzz/fuzz/$name" "${options[@]}" "${folders[@]}" > "$work/$name.log" 2>&1; then
        # The last status line: coverage, features, corpus and executions per second.
        grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | sed "s/^/fuzz: $name /" || true
    else
        failed+=("$name")
        tail -n 60 "$work/$name.log"
        echo "fuzz: $name FAILED; the input is in $findings/"
    fi
done

if ((${#failed[@]} > 0)); then
    echo "fuzz: failed: ${failed[*]}"
    exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
