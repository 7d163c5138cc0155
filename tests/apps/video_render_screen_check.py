#!/usr/bin/env python3
"""The video view as a person sees it: runs video_render_shots.exe under Wine
(zarn-video-render with stand-in engines), takes a screenshot of the X
display at each of its steps with ImageMagick's `import`, and checks the
panes' colours; then checks the saved pictures with ffprobe and ImageMagick.

Stand-in colours: own camera blue (40, 80, 220), remote user red (220, 60, 40).
Screenshots are kept in <build>/shots for a look.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]
SOURCE = os.environ["ZARN_SOURCE"]
KEEP = os.path.join(os.path.dirname(BIN), "shots")

COLOURS = {"remote": (220, 60, 40), "local": (40, 80, 220), "left": (0x2F, 0x34, 0x3B)}
AMBER = (0xF0, 0xA0, 0x20)
failures = []


def fail(text):
    print("FAIL: " + text, flush=True)
    failures.append(text)


def wine_prefix():
    out = subprocess.run(["bash", "-c", '. "$1/tools/wine/wine-env.sh"; echo "$WINEPREFIX"', "-", SOURCE],
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


def linux_path(windows_path, prefix):
    drive, rest = windows_path[:2].upper(), windows_path[2:].replace("\\", "/")
    while "//" in rest:
        rest = rest.replace("//", "/")
    if drive == "Z:":
        return rest
    return os.path.join(prefix, "dosdevices", drive.lower()) + rest


def read_ppm(png):
    """Pixels of a picture file as (width, height, bytes RGB)."""
    data = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6 width height max, separated by blanks
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]


def pixel(picture, x, y):
    w, _, rgb = picture
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def near(c, want, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(c, want))


def check_pane(picture, box, kind, where, step):
    x0, y0, w, h = box
    # Middle of the pane's lower half: away from the stand-in's moving bar and from the small pane.
    points = [(x0 + w * 3 // 10, y0 + h * 7 // 10), (x0 + w // 2, y0 + h * 6 // 10)]
    for px, py in points:
        c = pixel(picture, px, py)
        if not near(c, COLOURS[kind], 40):
            fail(f"{step}: {where} pane at ({px},{py}) is {c}, expected {kind} {COLOURS[kind]}")


def check_left_picture(picture, box, step):
    x0, y0, w, h = box
    amber = 0
    for y in range(y0 + h * 60 // 100, y0 + h * 80 // 100):
        for x in range(x0 + w * 15 // 100, x0 + w * 35 // 100):
            if near(pixel(picture, x, y), AMBER, 50):
                amber += 1
    if amber < 30:
        fail(f"{step}: the large pane shows no warning sign of the 'left' picture ({amber} amber pixels)")
    c = pixel(picture, x0 + 5, y0 + 5)
    if not near(c, COLOURS["left"], 12):
        fail(f"{step}: the large pane's corner is {c}, not the status pictures' background")


def check_jpeg(path, acked, work):
    side = "local" if "\\local\\" in acked["file"] else "remote"
    name = os.path.basename(path)
    expected = ("p-t-rodi-L9-1001-m-" if side == "local" else "p-r-rodi-L9-2002-f-")
    if not name.startswith(expected) or not name.endswith(".jpg"):
        fail(f"picture name {name}: expected {expected}<ms>.jpg")
    if acked["isFeman"] != (side == "remote"):
        fail(f"{name}: isFeman {acked['isFeman']}")
    if not os.path.isfile(path):
        fail(f"reported picture missing: {path}")
        return
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height", "-of", "json", path], capture_output=True, text=True)
    streams = json.loads(probe.stdout or "{}").get("streams", [])
    size = (320, 240) if side == "local" else (640, 480)
    if probe.returncode or not streams or streams[0].get("codec_name") != "mjpeg" or \
            (streams[0].get("width"), streams[0].get("height")) != size:
        fail(f"{name}: ffprobe says {probe.stdout.strip()} {probe.stderr.strip()}, expected a {size} JPEG")
    mean = pixel(read_ppm_resized(path, work), 0, 0)
    # The whole picture's mean: the moving white bar lifts it a little.
    if not near(mean, COLOURS[side], 50):
        fail(f"{name}: mean colour {mean}, expected the {side} colour {COLOURS[side]}")


def read_ppm_resized(path, work):
    tmp = os.path.join(work, "mean.png")
    subprocess.run(["convert", path, "-resize", "1x1!", tmp], check=True)
    try:
        return read_ppm(tmp)
    finally:
        os.remove(tmp)


def read_ready(path):
    """The step's file, once the driver has written it whole."""
    for _ in range(100):
        try:
            with open(path) as f:
                return json.load(f)
        except ValueError:
            time.sleep(0.05)
    with open(path) as f:
        return json.load(f)


def check_screen(step, info):
    """Takes the screen once; returns what differs from the step's expectation."""
    global failures
    outer, failures = failures, []
    try:
        shot = os.path.join(KEEP, step + ".png")
        subprocess.run(["import", "-window", "root", shot], check=True)
        picture = read_ppm(shot)
        x, y, w, h = info["x"], info["y"], info["w"], info["h"]
        expect = info["expect"]
        # The window's own picture, for a look.
        subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        os.path.join(KEEP, step + "-window.png")], check=True)
        large = (x, y, w, h)
        small = (x + w - 80, y + h - 60, 80, 60)
        if expect["large"] == "left":
            check_left_picture(picture, large, step)
        else:
            check_pane(picture, large, expect["large"], "large", step)
        check_pane(picture, small, expect["small"], "small", step)
        return failures
    finally:
        failures = outer


def main():
    prefix = wine_prefix()
    work = tempfile.mkdtemp(prefix="zarn-shots-")
    shutil.rmtree(KEEP, ignore_errors=True)
    os.makedirs(KEEP, exist_ok=True)
    env = dict(os.environ, ZARN_SHOT_DIR="Z:" + work.replace("/", "\\"))
    driver = subprocess.Popen([WINE_RUN, os.path.join(BIN, "video_render_shots.exe")], env=env)
    steps = ["1-call", "2-swapped", "3-left"]
    deadline = time.time() + 150
    try:
        for step in steps:
            ready = os.path.join(work, step + ".ready")
            while not os.path.exists(ready):
                if driver.poll() is not None or time.time() > deadline:
                    fail(f"the driver never reached step {step}")
                    return
                time.sleep(0.05)
            info = read_ready(ready)
            # The program paints when it gets to it: the screen is taken again
            # until it shows what the step expects, or the step's time is up.
            step_deadline = min(deadline, time.time() + 60)
            while True:
                missed = check_screen(step, info)
                if not missed or time.time() > step_deadline:
                    break
                time.sleep(0.5)
            for text in missed:
                fail(text)
            expect = info["expect"]
            # The pictures are checked while the program's folders still exist.
            for acked in expect.get("pictureRecordAck", []):
                check_jpeg(linux_path(acked["file"], prefix), acked, work)
            open(os.path.join(work, step + ".done"), "w").close()
        code = driver.wait(timeout=max(5, deadline - time.time()))
        if code != 0:
            fail(f"the driver ended with {code}")
    finally:
        if driver.poll() is None:
            driver.kill()
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    sys.exit(1)
print("screen checks passed; screenshots in " + KEEP)
