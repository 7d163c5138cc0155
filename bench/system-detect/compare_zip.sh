#!/usr/bin/env bash
# Zipping speed of zarn-system-detect's ZipMgr (minizip, deflate level 6)
# against Info-ZIP's zip -r -6 on the same 200 MB tree of log-like files.
#   bench/system-detect/compare_zip.sh [build dir]   (default build/x86_64)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/x86_64}
mb=${ZIP_BENCH_MB:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" "$mb" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
rnd = random.Random(1)
words = ["INFO ", "WARN ", "DEBUG", "ERROR"]
msgs = ["pipe frame received", "SendData:zarn-webapp", "capture started", "device list changed",
        "snapshot saved", "net quality 3", "user joined room", "json parse failed"]
written, n = 0, 0
while written < total:
    d = os.path.join(root, "logs%02d" % (n % 10), "run%03d" % (n // 10))
    os.makedirs(d, exist_ok=True)
    lines = []
    size = 0
    while size < 2 * 1024 * 1024:
        line = "%s 20261213 23:%02d:%02d.%03d %5d %-8s:%4d] %s id=%08x\n" % (
            rnd.choice(words), rnd.randrange(60), rnd.randrange(60), rnd.randrange(1000), rnd.randrange(99999),
            "MainWind", rnd.randrange(9999), rnd.choice(msgs), rnd.getrandbits(32))
        lines.append(line)
        size += len(line)
    data = "".join(lines).encode()
    with open(os.path.join(d, "detect-%d.log" % n), "wb") as f:
        f.write(data)
    written += len(data)
    n += 1
PY
bytes=$(du -sb "$work/tree" | cut -f1)
"$here/tools/wine/with-wine" true >/dev/null 2>&1 || true
ours=$("$here/tools/wine/wine-run" "$build/bin/zip_bench.exe" "Z:$work/tree" "Z:$work/ours.zip" | tr -d '\r')
start=$(date +%s.%N)
(cd "$work/tree" && zip -r -6 -q "$work/infozip.zip" .)
end=$(date +%s.%N)
theirs=$(echo "$end - $start" | bc -l)
unzip -tq "$work/ours.zip" >/dev/null
python3 - "$bytes" "$ours" "$theirs" "$(stat -c %s "$work/ours.zip")" "$(stat -c %s "$work/infozip.zip")" <<'PY'
import sys
b, ours, theirs, zo, zi = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
mb = b / 1e6
print("tree: %.1f MB of log-like files" % mb)
print("ZipMgr (minizip, level 6, under wine): %.2f s, %.1f MB/s, archive %.1f MB" % (ours, mb / ours, zo / 1e6))
print("Info-ZIP zip -r -6 (native):           %.2f s, %.1f MB/s, archive %.1f MB" % (theirs, mb / theirs, zi / 1e6))
print("time ratio ZipMgr / zip -r: %.2f (goal: at most 1.5)" % (ours / theirs))
PY
