#!/usr/bin/env bash
# The store file as another program sees it: written by our classes under wine,
# read with Linux's sqlite3 (and the other way round for ValidDevice).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
db="$tmp/localstore.db"
run() { "$ZARN_WINE_RUN" "$ZARN_BIN/util_store_child.exe" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

run fill "Z:$db" || fail "fill"

schema=$(sqlite3 "$db" "select sql from sqlite_master where type='table' order by name")
expected="CREATE TABLE UseDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,name TEXT NOT NULL,updatetime INTEGER)
CREATE TABLE ValidDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,name TEXT NOT NULL,updatetime INTEGER)
CREATE TABLE VideoRecord(file TEXT PRIMARY KEY NOT NULL,lessonId TEXT NOT NULL,engine TEXT NOT NULL,isAiTrigger  BOOLEAN NOT NULL,startTime  INTEGER NOT NULL,stopTime  INTEGER NOT NULL,isUploaded  BOOLEAN NOT NULL,updateTime INTEGER)"
[ "$schema" = "$expected" ] || fail "schema: $schema"

use=$(sqlite3 -separator '|' "$db" "select type, guid, name, typeof(updatetime) from UseDevice order by type")
now=$(date +%s)
expected_use="camera|{cam-2}|Cam \"B\"|integer
mic|{mic-1}|Mic'); DROP TABLE UseDevice; --|integer"
[ "$use" = "$expected_use" ] || fail "UseDevice: $use"
age=$(( now - $(sqlite3 "$db" "select max(updatetime) from UseDevice") ))
[ "$age" -ge 0 ] && [ "$age" -lt 600 ] || fail "updatetime is not seconds since 1970: age $age"

clips=$(sqlite3 -separator '|' "$db" "select file, lessonId, engine, isAiTrigger, startTime, stopTime, isUploaded, updateTime, typeof(startTime) from VideoRecord order by file")
expected_clips="C:\\rec\\a'1.mp4|les'son\"1|zego|1|1000|2000|0|1700000000123|integer
C:\\rec\\b.mp4|file|rodi|0|5|5|0|6|integer"
[ "$clips" = "$expected_clips" ] || fail "VideoRecord: $clips"

# ValidDevice as the detection program writes it; our query returns the newest first.
sqlite3 "$db" "insert into ValidDevice values('{m1}','mic','Old mic',100),('{m2}','mic','New ''mic''',300),('{s1}','speaker','Spk',200)"
out=$(run query "Z:$db" 2 | tr -d '\r')
[ "$out" = "New 'mic'|{m2}
Old mic|{m1}" ] || fail "query: $out"
echo "store file checks passed"
