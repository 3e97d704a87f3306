#!/usr/bin/env bash
# A whole download without a PLC. Sets up and builds as scripts/start.sh does, starts the
# simulated PLC (plcsim) of a series on a pseudo-terminal, makes a small demo system file for it
# and opens the window in a program folder of its own, build/demo/, whose settings file maps
# COM1 to the simulator. In the window: Open File (the dialog starts at demo.sys), then Start
# Download. The simulator stops when the window is closed.
#
#   scripts/demo.sh               a series-3 PLC (KQ3/KQ5), Chinese texts as the tool's default
#   scripts/demo.sh --series 1    a series-1 PLC (KQ1); --series 2 a series-2 PLC (KQ2/KQM)
#   scripts/demo.sh --english     English texts (with or without --series)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/demo.sh [--series 1|2|3] [--english]" >&2
    exit 2
}
language=chinese
series=3
while [ $# -gt 0 ]; do
    case "$1" in
        --english) language=english ;;
        --series)
            case "${2:-}" in
                1 | 2 | 3) series="$2" ;;
                *) usage ;;
            esac
            shift
            ;;
        *) usage ;;
    esac
    shift
done

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j"$(nproc)" --target KQDownSys plcsim

# The demo's own program folder, so that the settings beside build/release stay as they are.
release="$root/build/release"
demo="$root/build/demo"
mkdir -p "$demo"
cp -f "$release/KQDownSys" "$release/KQDownSysCof(C).ini" "$release/KQDownSysCof(E).ini" "$demo/"
# The demo file carries its parameter block: opening it sets the series and the addresses.
"$release/tools/plcsim" --series "$series" --demo-file "$demo/demo.sys"

portfile="$demo/plcsim.port"
rm -f "$portfile"
"$release/tools/plcsim" --series "$series" --port-file "$portfile" &
plcsim=$!
trap 'kill "$plcsim" 2>/dev/null || true; wait "$plcsim" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    [ -s "$portfile" ] && break
    kill -0 "$plcsim" 2>/dev/null || { echo "plcsim did not start" >&2; exit 1; }
    sleep 0.05
done
port="$(cat "$portfile")"

# Written anew at each run: COM1 is the simulator's pseudo-terminal of this run.
printf '[Language]\r\nLanguage=%s\r\n[COM]\r\nPort=1\r\n[Devices]\r\nCOM1=%s\r\n[PATH]\r\nInitPath=%s\r\n' \
    "$language" "$port" "$demo/demo.sys" > "$demo/KQDownSys.ini"

echo "KQDownSys: open demo.sys, then start the download; plcsim reports what the PLC does below."
"$demo/KQDownSys" || true
