"""Helpers for the Linux-side checks of QFFmpegRecord.dll's files: run the
test driver under wine, make source files and read results with ffprobe/ffmpeg."""
import array
import json
import math
import os
import shutil
import subprocess
import tempfile

BIN = os.environ.get("ZARN_BIN", "")
WINE_RUN = os.environ.get("ZARN_WINE_RUN", "")


# A caller of the library built by the Windows compiler (ffrecord_driver.cpp's --msvc).
MSVC_PROBE = os.path.join(BIN, "..", "msvc-probe", "x86_64", "ffrecord_caller_probe",
                          "ffrecord_caller_probe.dll")


def win(path):
    """A Linux path as the Windows program sees it."""
    return "Z:" + os.path.abspath(path)


def driver(*args):
    """Runs ffrecord-driver.exe; returns its JSON answer."""
    exe = os.path.join(BIN, "ffrecord-driver.exe")
    env = dict(os.environ, WINEDEBUG="-all")
    out = subprocess.run([WINE_RUN, exe] + [str(a) for a in args], env=env,
                         capture_output=True, text=True, timeout=240)
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if not lines:
        raise AssertionError("driver gave no answer (rc %d): %s" % (out.returncode, out.stderr))
    return json.loads(lines[-1])


def make_source(path, expr, rate, channels, seconds, codec, bitrate="32k", layout=None):
    """An audio file from an ffmpeg aevalsrc expression (one per channel, '|'-separated)."""
    source = "aevalsrc='%s':s=%d:d=%s" % (expr, rate, seconds)
    # A layout of its own is kept as it is; a channel count gets the default one.
    shape = ["-ac", str(channels)] if not layout else []
    if layout:
        source += ":c=" + layout
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source] + shape +
                   ["-c:a", codec, "-b:a", bitrate, path], check=True)


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_streams",
                          "-show_format", "-of", "json", path],
                         capture_output=True, text=True, check=True)
    info = json.loads(out.stdout)
    return info["streams"], info["format"]


def audio_config(path):
    """The audio stream's decoder configuration (its extradata) as bytes."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_data",
                          "-show_entries", "stream=extradata", "-of", "default", path],
                         capture_output=True, text=True, check=True)
    data = bytearray()
    for line in out.stdout.splitlines():
        if line[:8].isalnum() and line[8:10] == ": ":
            words = line[10:50].split()
            data += bytes.fromhex("".join(words))
    return bytes(data)


def stream_of(path, kind):
    found = [s for s in streams(path)[0] if s["codec_type"] == kind]
    assert len(found) == 1, "%d %s streams" % (len(found), kind)
    return found[0]


def packets_of(path, kind):
    """(pts, duration) of every packet of the 'a' or 'v' stream, in its time base."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                          "packet=pts,duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True)
    return [tuple(int(x) for x in line.split(",")[:2]) for line in out.stdout.split()]


def audio_packets(path):
    """(pts, duration) of every audio packet, in the stream's time base."""
    return packets_of(path, "a")


def decode(path, rate, channels, keep_layout=False):
    """The audio track as signed 16-bit samples, one array per channel (in the
    track's own channel layout with keep_layout, else the default one)."""
    shape = [] if keep_layout else ["-ac", str(channels)]
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le",
                          "-ar", str(rate)] + shape + ["-"],
                         capture_output=True, check=True)
    pcm = array.array("h")
    pcm.frombytes(out.stdout)
    return [pcm[c::channels] for c in range(channels)]


def window(samples, rate, start, end):
    return samples[int(start * rate):int(end * rate)]


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0.0


def peak(samples):
    return max((abs(x) for x in samples), default=0)


class TempDir:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="zarn-ffrecord-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
