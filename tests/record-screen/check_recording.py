#!/usr/bin/env python3
"""Checks the recordings that record_screen_e2e.exe left in a folder:
rec.mp4 (3 s of a 320x240 pattern window, teacher area 1:1 at (46,50), board
area at its default place), gdi.mp4 (the same through GDI, 1.5 s),
stopped.mp4 (stopped after about 1.5 s of 60), shrink-ddraw.mp4 and
shrink-gdi.mp4 (4 s; the window shrinks to half its size after 1 s), bg.mp4
(1.5 s on the host's own background), exit.mp4 and pipelost.mp4 (ended by
"exit" or by the host's going away about 1 s into a task of 60 s),
closed.mp4 (started as the program's window closed) and long.mp4 (a minute)."""
import json
import os
import subprocess
import sys

W, H = 1200, 600
TITLE_FRAMES = 26
CANVAS = (10, 90, 100)
BAND = (40, 60, 110)
BACKGROUND = (200, 210, 225)
INTRO_BAR = (240, 140, 20)
OUTRO_BAR = (150, 70, 200)
TEACHER = (46, 50, 366, 290)
BOARD = (384, 50, 1152, 555)
# The host's background (made by record_screen_check.sh): two halves.
HOST_BG_TOP = (0x20, 0xA0, 0x40)
HOST_BG_BOTTOM = (0xC0, 0x30, 0x50)

failures = []
checked = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def expected(x, y):
    """The test window's pixel (x, y) as (r, g, b)."""
    return ((x + 2 * y + 17) & 0xFF, (y * 5) & 0xFF, (x * 4) & 0xFF)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format",
                          "-of", "json", path], capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def frames_at(path, numbers):
    """Frames of those numbers as rgb24 bytes, decoded in one pass."""
    wanted = sorted(set(numbers))
    select = "+".join("eq(n\\,%d)" % n for n in wanted)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=" + select, "-vsync", "0",
                          "-frames:v", str(len(wanted)), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    size = W * H * 3
    if len(raw) != size * len(wanted):
        raise RuntimeError("frames %s of %s: %d bytes" % (wanted, path, len(raw)))
    return {n: raw[i * size:(i + 1) * size] for i, n in enumerate(wanted)}


def pixel(raw, x, y):
    i = (y * W + x) * 3
    return tuple(raw[i:i + 3])


def near(a, b, tolerance=24):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def area_error(raw, dest, source_of):
    """Mean absolute error between the decoded area and the pattern it should show."""
    total = count = 0
    x0, y0, x1, y1 = dest
    for y in range(y0 + 2, y1 - 2, 3):
        for x in range(x0 + 2, x1 - 2, 3):
            sx, sy = source_of(x, y)
            want = expected(sx, sy)
            got = pixel(raw, x, y)
            total += sum(abs(p - q) for p, q in zip(got, want))
            count += 3
    return total / count


def teacher_source(shift=0, zoom=1):
    # The captured picture 1:1; it shows the window enlarged `zoom` times.
    return lambda x, y: ((x - TEACHER[0]) // zoom + shift, (y - TEACHER[1]) // zoom)


def board_source(shift=0, zoom=1):
    # 320 x 210 of the captured picture (cropped to the area's aspect) stretched to 768 x 505.
    sx = 320 / (BOARD[2] - BOARD[0])
    sy = 210 / (BOARD[3] - BOARD[1])
    return lambda x, y: (int((x - BOARD[0]) * sx) // zoom + shift, int((y - BOARD[1]) * sy) // zoom)


def check_recording(name, min_frames, max_frames, pattern=True, zoom=1, background=(BAND, BACKGROUND),
                    av_tolerance=0.6, composed=True):
    path = os.path.join(sys.argv[1], name)
    if not os.path.exists(path):
        return  # that case did not run here
    checked.append(name)
    info = probe(path)
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    check(len(video) == 1 and len(audio) == 1, name + ": one video and one audio stream")
    if not video or not audio:
        return
    v, a = video[0], audio[0]
    check(v["codec_name"] == "h264" and v["width"] == W and v["height"] == H,
          "%s: H.264 %sx%s" % (name, v["width"], v["height"]))
    check(v["r_frame_rate"] == "15/1", name + ": 15 fps (" + v["r_frame_rate"] + ")")
    check(a["codec_name"] == "mp3", name + ": audio copied in the source's codec (" + a["codec_name"] + ")")
    frames = int(v["nb_read_frames"])
    check(min_frames <= frames <= max_frames, "%s: %d frames in [%d, %d]" % (name, frames, min_frames, max_frames))
    vd, ad = float(v["duration"]), float(a["duration"])
    check(abs(vd - ad) <= av_tolerance,
          "%s: video %.3f s and audio %.3f s agree within %.3f s" % (name, vd, ad, av_tolerance))

    middle_n = (TITLE_FRAMES + frames - TITLE_FRAMES) // 2
    got = frames_at(path, [0, TITLE_FRAMES - 1, TITLE_FRAMES, middle_n] +
                    [frames - n for n in (TITLE_FRAMES + 1, TITLE_FRAMES, 1)])
    first, last_intro = got[0], got[TITLE_FRAMES - 1]
    check(near(pixel(first, 10, 10), CANVAS) and near(pixel(last_intro, 10, 10), CANVAS),
          name + ": the intro frames show the title canvas")
    check(near(pixel(first, 370 + 25, 225 + 75), INTRO_BAR) and near(pixel(last_intro, 370 + 400, 225 + 75), INTRO_BAR),
          name + ": the intro bar grows")
    check(not near(pixel(first, 370 + 400, 225 + 75), INTRO_BAR), name + ": the first intro frame's bar is short")
    if composed:
        after_intro = got[TITLE_FRAMES]
        check(near(pixel(after_intro, 10, 10), background[0]) and near(pixel(after_intro, 20, 580), background[1]),
              name + ": frame 26 is composed on the background")
    # The file ends with exactly the 26 frames of the outro.
    last_composed, outro_start, outro = (got[frames - n] for n in (TITLE_FRAMES + 1, TITLE_FRAMES, 1))
    if composed:
        check(not near(pixel(last_composed, 10, 10), CANVAS),
              name + ": the last composed frame comes before the outro")
    check(near(pixel(outro_start, 10, 10), CANVAS) and near(pixel(outro_start, 370 + 25, 225 + 75), OUTRO_BAR)
          and near(pixel(outro_start, 370 + 400, 225 + 75), OUTRO_BAR), name + ": the outro starts with a long bar")
    check(near(pixel(outro, 10, 10), CANVAS) and near(pixel(outro, 370 + 25, 225 + 75), OUTRO_BAR)
          and not near(pixel(outro, 370 + 400, 225 + 75), OUTRO_BAR), name + ": the last frame is the outro's last")
    if not pattern:
        return
    # The window as it was at the end, or in the middle of a task that kept its size.
    shown = last_composed if zoom != 1 else got[middle_n]
    for area, src in (("teacher", teacher_source), ("board", board_source)):
        dest = TEACHER if area == "teacher" else BOARD
        err = area_error(shown, dest, src(0, zoom))
        shifted = area_error(shown, dest, src(6, zoom))
        check(err < 16 and err * 3 < shifted,
              "%s: %s area shows the pattern (error %.1f, shifted by 6 px %.1f)" % (name, area, err, shifted))
    with open(os.path.join(sys.argv[1], name + ".rgb"), "wb") as f:
        f.write(shown)


# 26 + about 52 composed (3.5 s at 15 fps) + 26
check_recording("rec.mp4", 88, 110)
# 26 + about 30 + 26
check_recording("gdi.mp4", 66, 86)
# stopped after 1.5 s of 60: far fewer than a full run
check_recording("stopped.mp4", 60, 90, pattern=False)
# 26 + about 67 + 26; at the end the window is half its size, scaled to the task's
check_recording("shrink-ddraw.mp4", 105, 130, zoom=2)
check_recording("shrink-gdi.mp4", 105, 130, zoom=2)
check_recording("bg.mp4", 66, 86, background=(HOST_BG_TOP, HOST_BG_BOTTOM))
# ended about 1 s into a task of 60 s, with the whole outro
check_recording("exit.mp4", 60, 110, pattern=False)
check_recording("pipelost.mp4", 60, 110, pattern=False)
# started while the program's window closed, then ended with the program
# (ended at once: it may hold no composed frame)
check_recording("closed.mp4", 52, 110, pattern=False, composed=False)
# 26 + about 907 + 26; every part of a millisecond of audio kept
check_recording("long.mp4", 940, 980, pattern=False, av_tolerance=1 / 15)
print("recordings checked: " + (", ".join(checked) or "none"))
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all recording checks passed")
