#!/usr/bin/env python3
"""Highlight clips as the host and a person get them: runs splendid_clip_driver.exe
under Wine (zarn-video-render with the stand-in engines and face plug-in),
then checks what it left in the host's temp folder with Linux tools: the
acknowledgements, the MP4 files (ffprobe, ffmpeg), both users' tones in the
audio (Goertzel), the JPEG covers, and the VideoRecord rows (sqlite3).

The local store starts with two triggered clips of the lesson, so with the
default limit of three the second trigger after them is only logged.

Then the cases the driver plays in sub-folders of their own (each a program
run over the stand-in AnyChat room): clips cut short by the program's end,
starts each stopped at once, and a user who starts to speak late.
"""
import glob
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]
LESSON = "L77"
ACK_KEYS = {"messageType", "unique", "isUploaded", "isAiTrigger", "stopTimes", "startTime", "updateTime", "file",
            "image", "engine", "lessonId", "recordNum", "targetDuration", "status", "vfs", "reason"}
failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text, flush=True)
    if not ok:
        failures.append(text)


def linux(path):
    return path[2:].replace("\\", "/") if path[:2].upper() == "Z:" else path


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                          path], capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


def pcm(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-f", "s16le", "-ac", "1", "-ar", "16000", "-"],
                         capture_output=True, check=True).stdout
    return struct.unpack("<%dh" % (len(raw) // 2), raw)


def goertzel(samples, hz, rate=16000):
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0)) / len(samples)


def probe_error(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", path], capture_output=True,
                         text=True)
    return out.stderr.strip() or ("exit %d" % out.returncode if out.returncode else "")


def goertzel_levels(samples, hz, window, hop):
    return [goertzel(samples[at:at + window], hz) for at in range(0, len(samples) - window + 1, hop)]


def rows_of(folder):
    db = folder + "dbFile/localstore.db"
    if not os.path.exists(db):
        return []
    out = subprocess.run(["sqlite3", "-separator", "|", db, "select file, stopTime - startTime from VideoRecord "
                          "order by startTime"], capture_output=True, text=True, check=True).stdout
    return [line.split("|") for line in out.split("\n") if line]


def load_acks(folder, name):
    try:
        return json.load(open(folder + "acks.json"))
    except (OSError, ValueError):
        check(False, "%s: acknowledgements written" % name)
        return None


def check_cut_short(root):
    """A clip the program's end cuts short is finished as a stop finishes it."""
    for name, acked in (("end-exit", True), ("end-stop-exit", True), ("end-pipe-loss", False),
                        ("end-exit-held", True)):
        folder = root + name + "/"
        acks = load_acks(folder, name)
        if not acks:
            continue
        got = [(a["status"], a["reason"]) for a in acks]
        # After pipe loss the end's acknowledgement has nowhere to go.
        expected = [(100, ""), (201, "record success")] if acked else [(100, "")]
        check(got == expected, "%s: acknowledgements %s" % (name, got))
        path = linux(acks[0]["file"])
        info = probe(path)
        check(info is not None, "%s: clip %s plays (%s)" % (name, os.path.basename(path),
                                                          probe_error(path) if info is None else "ok"))
        if info:
            duration = float(info["format"]["duration"])
            check(0.5 <= duration <= 6.0, "%s: %.2f s recorded before the end" % (name, duration))
        rows = rows_of(folder)
        check([r[0] for r in rows] == [acks[0]["file"]], "%s: its VideoRecord row %s" % (name, rows))
        if acked and len(acks) == 2 and rows:
            check(acks[1]["file"] == acks[0]["file"] and
                  acks[1]["stopTimes"] - acks[1]["startTime"] == int(rows[0][1]),
                  "%s: the end's acknowledgement names the clip and its length" % name)


def check_start_stop(root):
    """Starts stopped at once: each clip finished, and a later clip runs its length."""
    name = "start-stop"
    folder = root + name + "/"
    acks = load_acks(folder, name)
    if acks is None:
        return
    got = [a["status"] for a in acks]
    check(got == [100, 201] * 8 + [100, 200], "%s: every start finished, then a clip of its length: %s" % (name, got))
    files = [a["file"] for a in acks[0::2]]
    check(all(acks[i]["file"] == acks[i + 1]["file"] for i in range(0, len(acks) - 1, 2)),
          "%s: each end acknowledges its own start" % name)
    unplayable = [os.path.basename(linux(f)) + ": " + probe_error(linux(f)) for f in files
                  if probe(linux(f)) is None]
    check(not unplayable, "%s: every clip plays %s" % (name, unplayable))
    rows = rows_of(folder)
    check(sorted(r[0] for r in rows) == sorted(files), "%s: a VideoRecord row per clip (%d rows, %d clips)" %
          (name, len(rows), len(files)))


def check_late_user(root):
    """User 2008 starts to speak 4.5 s into the clip: the file has his tone from there, not earlier."""
    name = "late-user"
    folder = root + name + "/"
    acks = load_acks(folder, name)
    if not acks:
        return
    got = [a["status"] for a in acks]
    check(got == [100, 200], "%s: acknowledgements %s" % (name, got))
    first = [line["args"]["unixMs"] for line in map(json.loads, open(folder + "journal.jsonl"))
             if line.get("name") == "firstAudio" and line["args"].get("uid") == 2008]
    if not first:
        check(False, "%s: user 2008 spoke" % name)
        return
    # The clip takes sound from when it is set up (its log says when); the start time is taken before that.
    taken = acks[0]["startTime"]
    for log in glob.glob(folder + "logs/**/video-win-*", recursive=True):
        for found in re.finditer(r"highlight clip takes sound from (\d+): (.*)", open(log, errors="replace").read()):
            if found.group(2).strip() == acks[0]["file"]:
                taken = int(found.group(1))
    check(0 <= taken - acks[0]["startTime"] < 2000, "%s: sound taken %d ms after the start time" %
          (name, taken - acks[0]["startTime"]))
    # His first 10 ms block was sound of the 10 ms before it was sent.
    began = (first[0] - 10 - taken) / 1000
    check(2.5 <= began <= 5.0, "%s: user 2008 began %.3f s into the clip" % (name, began))
    samples = pcm(linux(acks[0]["file"]))
    rate, window, hop = 16000, 320, 80
    late = goertzel_levels(samples, 800, window, hop)  # user 2008
    early = goertzel_levels(samples, 1400, window, hop)  # user 2002, there from the start
    steady = sorted(late[int((began + 0.3) * rate) // hop:int((began + 1.0) * rate) // hop] or [0])
    level = steady[len(steady) // 2]
    check(level > 1000, "%s: user 2008 heard after he began (level %.0f)" % (name, level))
    onset = next((i for i, v in enumerate(late) if level > 1000 and v > level / 2), None)
    at = (onset * hop + window / 2) / rate if onset is not None else -1
    # One AAC frame of 1024 samples either way.
    check(abs(at - began) <= 1024 / rate, "%s: his tone starts at %.3f s, he began at %.3f s" % (name, at, began))
    before = sorted(early[rate // hop:int(began * rate) // hop] or [0])
    check(before[len(before) // 2] > 1000, "%s: user 2002 heard before that (level %.0f)" %
          (name, before[len(before) // 2]))


def check_clip(ack, asked_ms, audio=True, stopped=False):
    path = linux(ack["file"])
    info = probe(path)
    check(info is not None, "clip %s plays" % os.path.basename(path))
    if not info:
        return
    streams = {s["codec_type"]: s for s in info["streams"]}
    v, a = streams.get("video", {}), streams.get("audio", {})
    check(v.get("codec_name") == "h264" and v.get("width") == 1200 and v.get("height") == 600,
          "video H.264 1200x600: %s %sx%s" % (v.get("codec_name"), v.get("width"), v.get("height")))
    if audio:  # a clip stopped before its first audio block (two seconds in) has pictures only
        check(a.get("codec_name") == "aac" and a.get("sample_rate") == "16000",
              "audio AAC 16 kHz: %s %s" % (a.get("codec_name"), a.get("sample_rate")))
    frames = int(v.get("nb_read_frames", 0))
    most = 15 * (asked_ms + 1000) // 1000 + 5
    check(0 < frames <= most, "%d pictures, at most %d" % (frames, most))
    if not stopped:
        duration = float(info["format"]["duration"])
        check(abs(duration - asked_ms / 1000) <= 1 / 15 + 0.03, "duration %.3f s for %d ms" % (duration, asked_ms))
    # A picture of the middle: the teacher's camera (blue) top left, the
    # student's video (red) below it, the captured board (green) on the right.
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", "0.5", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
    if len(raw) == 1200 * 600 * 3:
        for name, (x, y), colour in (("teacher", (206, 170), (40, 80, 220)), ("student", (206, 430), (220, 60, 40)),
                                     ("board", (770, 300), (0, 160, 80))):
            at = (y * 1200 + x) * 3
            got = tuple(raw[at:at + 3])
            check(all(abs(g - c) <= 40 for g, c in zip(got, colour)), "%s pane %s, expected %s" % (name, got, colour))
    else:
        check(False, "a picture decoded from the middle of the clip")
    if not audio:
        return
    samples = pcm(path)
    middle = samples[len(samples) // 4: len(samples) // 4 + 8000]
    if len(middle) < 8000:
        check(False, "half a second of audio in the clip")
        return
    level = {hz: goertzel(middle, hz) for hz in (440, 1000, 293, 1500, 667, 660)}
    # Each tone at 0.45 of full scale gives a Goertzel level near 0.45 * 32767 / 2.
    check(level[440] > 2000 and level[1000] > 2000, "both users heard: 440 Hz %.0f, 1000 Hz %.0f" %
          (level[440], level[1000]))
    check(max(level[293], level[1500], level[667], level[660]) < 300,
          "no tone at a wrong pitch: %s" % {k: round(v) for k, v in level.items() if k not in (440, 1000)})
    # Two tones at 0.45 never reach full scale when mixed; a mix that wraps or
    # adds a user twice clips on a good share of the samples. A lone transient
    # where a late block meets silence (a loaded sender) may touch it.
    clipped = sum(1 for x in samples if abs(x) >= 32767)
    check(clipped <= len(samples) // 1000, "nothing clipped: %d of %d samples at full scale" % (clipped, len(samples)))
    cover = linux(ack["image"])
    size = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height,codec_name", "-of", "json",
                           cover], capture_output=True, text=True)
    ok = size.returncode == 0 and json.loads(size.stdout)["streams"][0] == {"codec_name": "mjpeg", "width": 1200,
                                                                            "height": 600}
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", cover, "-f", "null", "-"], capture_output=True)
    check(ok and decoded.returncode == 0 and not decoded.stderr, "cover %s decodes, 1200x600" % os.path.basename(cover))


def main():
    root = tempfile.mkdtemp(prefix="splendid-clip-")
    try:
        temp = root + "/"
        os.makedirs(temp + "dbFile")
        db = temp + "dbFile/localstore.db"
        subprocess.run(["sqlite3", db,
                        "CREATE TABLE IF NOT EXISTS VideoRecord(file TEXT PRIMARY KEY NOT NULL,lessonId TEXT NOT NULL,"
                        "engine TEXT NOT NULL,isAiTrigger  BOOLEAN NOT NULL,startTime  INTEGER NOT NULL,"
                        "stopTime  INTEGER NOT NULL,isUploaded  BOOLEAN NOT NULL,updateTime INTEGER);"
                        "INSERT INTO VideoRecord VALUES('old-1.mp4','L77','rodi',1,1,2,0,3),"
                        "('old-2.mp4','L77','rodi',1,4,5,0,6);"], check=True)
        env = dict(os.environ, ZARN_CLIP_TEMP="Z:" + temp.replace("/", "\\"))
        run = subprocess.run([WINE_RUN, BIN + "/splendid_clip_driver.exe"], env=env, capture_output=True, text=True,
                             timeout=300)
        if run.returncode != 0:
            print(run.stdout[-4000:])
        check(run.returncode == 0, "the driver's course passed")
        try:
            acks = json.load(open(temp + "acks.json"))
        except (OSError, ValueError):
            check(False, "acknowledgements written")
            return 1
        got = [(a["status"], a["reason"], a["isAiTrigger"]) for a in acks]
        expected = [(100, "", False), (300, "has Record Task", False), (200, "record success", False),
                    (100, "", False), (201, "record success", False), (100, "", True), (201, "record success", True)]
        check(got == expected, "acknowledgements %s" % got)
        check(all(set(a) == ACK_KEYS for a in acks), "each acknowledgement has exactly its keys")
        check([a["recordNum"] for a in acks] == [2, 2, 3, 3, 4, 4, 5],
              "recordNum counts the lesson's rows: %s" % [a["recordNum"] for a in acks])
        check(all(a["lessonId"] == LESSON and a["engine"] == "rodi" and a["vfs"] == 15 for a in acks),
              "lesson, engine and rate reported")
        if len(acks) == len(expected):
            check_clip(acks[2], 3000)
            check_clip(acks[4], 10000, audio=False, stopped=True)
            for a in (acks[2], acks[4], acks[6]):
                check(os.path.basename(linux(a["file"])).startswith("1001-L77-%d-" % (0 if a["isAiTrigger"] else 1)),
                      "clip named after user, lesson and trigger: %s" % os.path.basename(linux(a["file"])))
            rows = subprocess.run(["sqlite3", "-separator", "|", db,
                                   "select file, engine, isAiTrigger, isUploaded, stopTime - startTime from VideoRecord "
                                   "where lessonId = 'L77' order by startTime"],
                                  capture_output=True, text=True, check=True).stdout.split()
            check(len(rows) == 5, "five VideoRecord rows of the lesson: %d" % len(rows))
            mine = [r.split("|") for r in rows[2:]]
            check([r[0] for r in mine] == [acks[2]["file"], acks[4]["file"], acks[6]["file"]], "rows name the clips")
            check([r[2] for r in mine] == ["0", "0", "1"] and all(r[1] == "rodi" and r[3] == "0" for r in mine),
                  "rows: engine, trigger flag, not uploaded")
            check(abs(int(mine[0][4]) - 3000) <= 70, "row length %s ms for the 3000 ms clip" % mine[0][4])
        check_cut_short(temp)
        check_start_stop(temp)
        check_late_user(temp)
    finally:
        keep = os.path.join(os.path.dirname(BIN), "clips")
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(root, keep, ignore=shutil.ignore_patterns("*.db-journal"))
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
