#!/usr/bin/env bash
# The demo: the test host plays the host's side of the pipe against
# zarn-video-render over a window standing for the host's, with the stand-in
# Agora SDK playing a lesson with two remote users (tools/demo/lesson.json).
# It prints every frame that comes back as a JSON line and saves a picture of
# the screen a few seconds into the lesson.
#   tools/demo/run-demo.sh <bin dir> [<output dir>]
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$bin/../demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/frames.jsonl" "$out/lesson.png" "$out/journal.jsonl"

"$here/../wine/with-wine" bash -c '
  here=$1 bin=$2 out=$3
  "$here/../wine/wine-run" "$bin/zarn-testhost.exe" \
    --worker "$bin/zarn-video-render.exe" --script "$here/video-render.jsonl" --out "$out/frames.jsonl" \
    --host-window "zarn demo: the host'"'"'s lesson window" \
    --env zarn-device-id=demo-device --env "zarn-temp-dir=C:\windows\temp\\" --env "zarn-current-dir=C:\windows" \
    --env "ZARN_STANDIN_SCENARIO=Z:$here/lesson.json" --env "ZARN_STANDIN_JOURNAL=Z:$out/journal.jsonl" &
  host=$!
  # The start is answered as the lesson begins: the picture is taken a few seconds in.
  for _ in $(seq 1 600); do grep -q "demo-start" "$out/frames.jsonl" 2>/dev/null && break; sleep 0.1; done
  sleep 3
  import -window root "$out/lesson.png" || echo "no screenshot (import failed)" >&2
  rc=0
  wait $host || rc=$?
  cat "$out/frames.jsonl"
  exit $rc
' demo "$here" "$bin" "$out"
echo "screenshot: $out/lesson.png" >&2
echo "stand-in journal: $out/journal.jsonl" >&2
