#!/usr/bin/env bash
# Benchmark of the command line (not a test): one kqdownsys-cli downloads a 64 KiB series-3
# image to eight simulated PLCs (plcsim on pseudo-terminals) at once, and the same image to one
# of them alone. Prints the wall time of both and their ratio, the CPU the CLI used (user and
# system time as a share of one core over its run) and its largest resident memory. The aims:
# the eight at once within 5% of the one's wall time, under 5% of one core in all, under 20 MB.
#
#   scripts/bench-cli.sh              8 PLCs, 64 KiB (about four minutes)
#   scripts/bench-cli.sh 4 16384      4 PLCs, 16 KiB (a quicker look)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
plcs="${1:-8}"
bytes="${2:-65536}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j"$(nproc)" --target kqdownsys-cli plcsim
release="$root/build/release"

work="$(mktemp -d)"
sims=()
cleanup() {
    for pid in "${sims[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The simulated PLCs, each on its own pseudo-terminal.
for i in $(seq "$plcs"); do
    "$release/tools/plcsim" --series 3 --quiet --port-file "$work/plc$i.port" > /dev/null &
    sims+=("$!")
done
for i in $(seq "$plcs"); do
    for _ in $(seq 200); do
        [ -s "$work/plc$i.port" ] && break
        sleep 0.05
    done
    [ -s "$work/plc$i.port" ] || { echo "plcsim $i did not start" >&2; exit 1; }
done

python3 - "$release/kqdownsys-cli" "$work" "$plcs" "$bytes" <<'PYTHON'
import os
import struct
import subprocess
import sys
import time

cli, work, plcs, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

# A series-3 image for PLC address 10000h whose version bytes (10h, 11h) fit plcsim's versions
# 3 and 3, with its parameter block: marker, series name, then PLC address, version offsets and
# the range sent, 32-bit little-endian.
image = bytearray((i * 167 + (i >> 7) * 29 + 0x5B) & 0xFF for i in range(size))
image[0x10], image[0x11] = 2, 5
block = b"DownloadParameter" + b"     KQ3" + struct.pack("<5i", 0x10000, 0x10, 0x11, 0, size - 1)
path = os.path.join(work, "bench.sys")
with open(path, "wb") as f:
    f.write(image + block)
ports = [open(os.path.join(work, f"plc{i}.port")).read().strip() for i in range(1, plcs + 1)]
settings = os.path.join(work, "KQDownSys.ini")
open(settings, "w").close()


def run(port_list):
    args = [cli, "download", path, "--quiet", "--settings", settings]
    for port in port_list:
        args += ["--port", port]
    started = time.monotonic()
    child = subprocess.Popen(args, env={"HOME": work, "PATH": "/usr/bin:/bin"})
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"kqdownsys-cli ended with {code}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


print(f"kqdownsys-cli: {size} bytes of series 3 to 1 PLC, then to {plcs} PLCs at once")
one_wall, one_cpu, one_rss = run(ports[:1])
print(f"  1 PLC:   wall {one_wall:7.2f} s, CPU {one_cpu:6.3f} s ({100 * one_cpu / one_wall:5.2f}% of one core), max RSS {one_rss:5.1f} MB")
all_wall, all_cpu, all_rss = run(ports)
print(f"  {plcs} PLCs:  wall {all_wall:7.2f} s, CPU {all_cpu:6.3f} s ({100 * all_cpu / all_wall:5.2f}% of one core), max RSS {all_rss:5.1f} MB")
ratio = all_wall / one_wall
print(f"  {plcs} PLCs at once take {100 * (ratio - 1):+.2f}% of one PLC's wall time")
aims = [("wall time within 5% of one download's", ratio <= 1.05),
        ("CPU under 5% of one core", all_cpu / all_wall < 0.05),
        ("resident memory under 20 MB", all_rss < 20.0)]
for name, met in aims:
    print(f"  {'met' if met else 'MISSED'}: {name}")
sys.exit(0 if all(met for _, met in aims) else 1)
PYTHON
