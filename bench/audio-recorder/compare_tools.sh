#!/usr/bin/env bash
# The recorder's pipeline against Linux tools doing the same work on the same
# data: lame encoding the pipeline's own mixed PCM at the same settings
# (22050 Hz stereo, 16 kbit/s CBR), and ffmpeg resampling the two 48 kHz float
# sources, mixing them and encoding MP3 at the same settings. Every output's
# length is checked with ffprobe. Runs audio_encode_bench under wine first.
#   bench/audio-recorder/compare_tools.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: compare_tools.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/zarn-audio-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all

seconds() {  # best wall time of three runs of a command
  local best=999999 s e t
  for _ in 1 2 3; do
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    [ "$(echo "$t < $best" | bc -l)" = 1 ] && best=$t
  done
  echo "$best"
}
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
check_length() {  # an MP3 of 60 s, give or take LAME's padding
  local d; d=$(duration "$1")
  if [ "$(echo "$d < 59.9 || $d > 60.3" | bc -l)" = 1 ]; then echo "$1 lasts $d s, want 60" >&2; exit 1; fi
  echo "$d"
}

out=$("$here/../../tools/wine/wine-run" "$build/bin/audio_encode_bench.exe" --keep "Z:$work" | tr -d '\r')
echo "$out"
pipeline=$(echo "$out" | sed -n 's/^pipeline seconds: //p')
check_length "$work/pipeline.mp3" >/dev/null

t_lame=$(seconds lame -r -s 22.05 --bitwidth 16 --signed --little-endian -m s -b 16 --cbr \
  "$work/mixed.pcm" "$work/lame.mp3")
t_ffmpeg=$(seconds ffmpeg -v error -y -f f32le -ar 48000 -ac 2 -i "$work/mic.f32" \
  -f f32le -ar 48000 -ac 2 -i "$work/speaker.f32" \
  -filter_complex "[0:a][1:a]amix=inputs=2:normalize=0,aresample=22050" \
  -c:a libmp3lame -b:a 16k -ac 2 "$work/ffmpeg.mp3")
printf 'Linux lame, same mix   : %7.3f s, %d MP3 bytes, %s s long\n' "$t_lame" \
  "$(stat -c %s "$work/lame.mp3")" "$(check_length "$work/lame.mp3")"
printf 'Linux ffmpeg, same work: %7.3f s, %d MP3 bytes, %s s long\n' "$t_ffmpeg" \
  "$(stat -c %s "$work/ffmpeg.mp3")" "$(check_length "$work/ffmpeg.mp3")"
printf 'pipeline (under wine)  : %7.3f s, %d MP3 bytes, %s s long\n' "$pipeline" \
  "$(stat -c %s "$work/pipeline.mp3")" "$(duration "$work/pipeline.mp3")"
printf 'ratio pipeline / Linux lame:   %.2f\n' "$(echo "$pipeline / $t_lame" | bc -l)"
printf 'ratio pipeline / Linux ffmpeg: %.2f\n' "$(echo "$pipeline / $t_ffmpeg" | bc -l)"
