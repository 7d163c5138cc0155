#!/usr/bin/env bash
# The demo: the test host plays the host's side of the pipe against
# zarn-video-render and prints every frame that comes back as a JSON line.
#   tools/demo/run-demo.sh <bin dir>
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../wine/with-wine" "$here/../wine/wine-run" "$bin/zarn-testhost.exe" \
  --worker "$bin/zarn-video-render.exe" --script "$here/video-render.jsonl" \
  --env zarn-device-id=demo-device --env 'zarn-temp-dir=C:\windows\temp\' --env 'zarn-current-dir=C:\windows'
