#!/usr/bin/env bash
# A whole download without a PLC. Sets up and builds as scripts/start.sh does, starts the
# simulated PLC (plcsim) on a pseudo-terminal, makes a small demo system file and opens the
# window in a program folder of its own, build/demo/, whose settings file maps COM1 to the
# simulator. In the window: Open File (the dialog starts at demo.sys), then Start Download.
# The simulator stops when the window is closed.
#
#   scripts/demo.sh             Chinese texts, as the tool starts by default
#   scripts/demo.sh --english   English texts
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

language=chinese
case "${1:-}" in
    "") ;;
    --english) language=english ;;
    *) echo "usage: scripts/demo.sh [--english]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j"$(nproc)" --target KQDownSys plcsim

# The demo's own program folder, so that the settings beside build/release stay as they are.
release="$root/build/release"
demo="$root/build/demo"
mkdir -p "$demo"
cp -f "$release/KQDownSys" "$release/KQDownSysCof(C).ini" "$release/KQDownSysCof(E).ini" "$demo/"
"$release/tools/plcsim" --demo-file "$demo/demo.sys"

portfile="$demo/plcsim.port"
rm -f "$portfile"
"$release/tools/plcsim" --port-file "$portfile" &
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
