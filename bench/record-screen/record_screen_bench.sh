#!/usr/bin/env bash
# The screen recorder's compose + encode + mux cost per frame against Linux
# ffmpeg encoding the same composed frames with libx264 at the recorder's
# settings (veryfast, stillimage, baseline, 540 kb/s, GOP 12) and copying the
# same audio, both on one core (taskset -c 0), in the same run.
#   bench/record-screen/record_screen_bench.sh <build dir, e.g. build/x86_64> [frames]
set -eu
build=$(cd "${1:?build dir}" && pwd)
frames=${2:-300}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 2 -ar 44100 -c:a libmp3lame -b:a 64k "$work/source.mp3"
winpath() { echo "Z:$1" | tr '/' '\\'; }

"$src/tools/wine/with-wine" true >/dev/null 2>&1 || true
ours=$(taskset -c 0 "$src/tools/wine/with-wine" "$src/tools/wine/wine-run" "$build/bin/record-screen-bench.exe" \
  "$(winpath "$work/source.mp3")" "$(winpath "$work")" "$frames" | tr -d "\r" | tee /dev/stderr | sed -n "s/^RESULT //p")
eval "$ours"

start=$(date +%s.%N)
taskset -c 0 ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1200x600 -r 15 -i "$work/frames.yuv" \
  -i "$work/source.mp3" -map 0:v -map 1:a -c:a copy -shortest \
  -c:v libx264 -preset veryfast -tune stillimage -profile:v baseline -b:v 540k -g 12 "$work/baseline.mp4"
end=$(date +%s.%N)
base=$(echo "$end - $start" | bc -l)
printf 'ffmpeg (Linux, libx264, same frames and settings): %.2f ms/frame, %.2fx real time\n' \
  "$(echo "$base * 1000 / $frames" | bc -l)" "$(echo "$video_seconds / $base" | bc -l)"
printf 'ratio recorder / ffmpeg time: %.2f (1 = as fast as ffmpeg)\n' "$(echo "$ours_seconds / $base" | bc -l)"
printf 'recorder real-time factor on one core: %.2fx (goal 5x)\n' "$(echo "$video_seconds / $ours_seconds" | bc -l)"
