#!/usr/bin/env bash
# Records test windows with zarn-record-screen.exe (through record_screen_e2e.exe,
# under Wine) and checks the MP4 files with ffprobe/ffmpeg as a user would:
# streams and rates, lengths of video and audio, the title frames, and the
# test pattern's pixels in the teacher and board areas.
#   record_screen_check.sh [gtest filter]
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
# The audio source: what the client would be recording meanwhile (MP3, 44.1 kHz stereo).
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=30" -ac 2 -ar 44100 -c:a libmp3lame -b:a 64k \
  "$work/source.mp3" || { echo "could not make the MP3"; exit 1; }

# The host's own background (PNG): two halves, half the output's size.
ffmpeg -v error -f lavfi -i "color=c=0x20A040:s=600x150" -f lavfi -i "color=c=0xC03050:s=600x150" \
  -filter_complex "[0][1]vstack" -frames:v 1 "$work/background.png" || { echo "could not make the PNG"; exit 1; }

# A filter of cases (gtest syntax, without the suite name; a leading "-" excludes).
filter=${1:-*}
case $filter in
  -*) gfilter="RecordScreen.*-RecordScreen.${filter#-}" ;;
  *) gfilter="RecordScreen.$filter" ;;
esac
gfilter=${gfilter//:\*/:RecordScreen.*}
ZARN_RECORD_MP3="$work/source.mp3" ZARN_RECORD_BG="$work/background.png" ZARN_RECORD_OUT="$work/out" \
  "$ZARN_WINE_RUN" "$ZARN_BIN/record_screen_e2e.exe" --gtest_filter="$gfilter" --gtest_brief=1
status=$?
if [ $status -ne 0 ]; then
  echo "record_screen_e2e failed ($status)"
  exit 1
fi
# The recordings the cases left (none for cases that make no file).
python3 "$ZARN_SOURCE/tests/record-screen/check_recording.py" "$work/out"
