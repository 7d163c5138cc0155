#!/usr/bin/env python3
"""Runs audio_pipeline_files.exe under wine and checks its files with ffprobe,
soxi, sox and a Goertzel filter: format, exact length (rate x (stop - start)),
microphone left / speaker right in the split MP3, and that each tone keeps its
frequency through resampling and encoding."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def pcm_of(path):
    """Decoded 16-bit samples (interleaved) and channel count."""
    info = probe(path)
    out = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"]).stdout
    return list(struct.unpack("<%dh" % (len(out) // 2), out)), int(info["channels"])


def probe(path):
    out = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path]).stdout
    data = json.loads(out)
    stream = data["streams"][0]
    stream["format_duration"] = float(data["format"].get("duration", 0))
    return stream


def tone_share(samples, channels, channel, rate, freq):
    """Share of the channel's energy at freq (Goertzel), and its RMS (full scale 1).
    The first 0.6 s are left out: the first encoder pass is short by the
    resampler's delay, and the few frames of silence put there shift the phase
    of what follows, which the filter would count against the tone."""
    skip = int(rate * 0.6)
    x = [s / 32768.0 for s in samples[channel + skip * channels::channels]]
    if not x:
        return 0.0, 0.0
    w = 2 * math.pi * freq / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    energy = 0.0
    for v in x:
        energy += v * v
        s0 = v + c * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - c * s1 * s2
    n = len(x)
    return (2 * power / n) / energy if energy else 0.0, math.sqrt(energy / n)


def sox_rough_frequency(args):
    err = run(["sox"] + args + ["-n", "remix", "1", "stat"]).stderr.decode()
    for line in err.splitlines():
        if line.startswith("Rough   frequency:"):
            return float(line.split(":")[1])
    return -1


def soxi(path, flag):
    return run(["soxi", flag, path]).stdout.decode().strip()


def main():
    out_dir = tempfile.mkdtemp(prefix="zarn-audio-files-")
    win_dir = "Z:" + out_dir.replace("/", "\\")
    exe = os.path.join(os.environ["ZARN_BIN"], "audio_pipeline_files.exe")
    rc = subprocess.run([os.environ["ZARN_WINE_RUN"], exe, win_dir]).returncode
    check(rc == 0, "audio_pipeline_files.exe wrote every file (exit %d)" % rc)
    f = lambda name: os.path.join(out_dir, name)

    # Raw PCM, one 48 kHz float stereo source: exactly 3 s at 22050 Hz stereo 16-bit.
    raw = f("single_f48_stereo_1k.raw")
    check(os.path.getsize(raw) == 22050 * 3 * 4, "raw file holds 22050 x 3 frames (%d bytes)" % os.path.getsize(raw))
    freq = sox_rough_frequency(["-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "2", raw])
    check(abs(freq - 1000) < 20, "raw tone stays at 1000 Hz (sox: %.0f)" % freq)

    # WAVE, one 44.1 kHz mono 16-bit source.
    wav = f("single_s16_44k_mono_440.wav")
    check(soxi(wav, "-r") == "22050" and soxi(wav, "-c") == "1" and soxi(wav, "-b") == "16",
          "mono WAVE is 22050 Hz, 1 channel, 16-bit")
    check(soxi(wav, "-s") == str(22050 * 3), "mono WAVE holds 66150 frames (soxi: %s)" % soxi(wav, "-s"))
    freq = sox_rough_frequency([wav])
    check(abs(freq - 440) < 10, "mono WAVE tone stays at 440 Hz (sox: %.0f)" % freq)

    # Stereo MP3 with the sources kept apart: microphone (440 Hz) left, speaker (1000 Hz) right.
    mp3 = f("split_stereo.mp3")
    info = probe(mp3)
    check(info["codec_name"] == "mp3" and info["sample_rate"] == "22050" and info["channels"] == 2,
          "split MP3 is mp3, 22050 Hz, stereo (%s %s %s)" % (info["codec_name"], info["sample_rate"], info["channels"]))
    check(info.get("bit_rate") == "16000", "split MP3 is 16 kbit/s (%s)" % info.get("bit_rate"))
    samples, ch = pcm_of(mp3)
    frames = len(samples) // ch
    check(abs(frames - 66150) < 2400, "split MP3 decodes to about 3 s (%d frames)" % frames)
    left440, _ = tone_share(samples, ch, 0, 22050, 440)
    left1k, _ = tone_share(samples, ch, 0, 22050, 1000)
    right440, _ = tone_share(samples, ch, 1, 22050, 440)
    right1k, _ = tone_share(samples, ch, 1, 22050, 1000)
    check(left440 > 0.8 and left1k < 0.05, "left channel is the microphone (440: %.2f, 1000: %.2f)" % (left440, left1k))
    check(right1k > 0.8 and right440 < 0.05, "right channel is the speaker (1000: %.2f, 440: %.2f)" % (right1k, right440))

    # Mono MP3 of two sources: LAME in mono mode, both sources mixed.
    mp3 = f("mix_mono.mp3")
    info = probe(mp3)
    check(info["channels"] == 1 and info["sample_rate"] == "22050", "mono MP3 is 22050 Hz, 1 channel")
    samples, ch = pcm_of(mp3)
    a, _ = tone_share(samples, ch, 0, 22050, 440)
    b, _ = tone_share(samples, ch, 0, 22050, 1000)
    check(a > 0.3 and b > 0.3 and a + b > 0.85, "mono MP3 carries both tones (440: %.2f, 1000: %.2f)" % (a, b))

    # Stereo WAVE of two sources: always mixed, exact length.
    wav = f("mix_stereo.wav")
    check(soxi(wav, "-s") == str(22050 * 3) and soxi(wav, "-c") == "2",
          "mixed WAVE holds 66150 stereo frames (soxi: %s)" % soxi(wav, "-s"))
    samples, ch = pcm_of(wav)
    for c in (0, 1):
        a, _ = tone_share(samples, ch, c, 22050, 440)
        b, _ = tone_share(samples, ch, c, 22050, 1000)
        check(a > 0.3 and b > 0.3 and a + b > 0.95, "mixed WAVE channel %d carries both tones (%.2f, %.2f)" % (c, a, b))

    # MP3 at 44.1 kHz, 128 kbit/s.
    mp3 = f("hq_stereo_1k.mp3")
    info = probe(mp3)
    check(info["sample_rate"] == "44100" and info.get("bit_rate") == "128000",
          "44.1 kHz MP3 at 128 kbit/s (%s, %s)" % (info["sample_rate"], info.get("bit_rate")))
    samples, ch = pcm_of(mp3)
    share, _ = tone_share(samples, ch, 0, 44100, 1000)
    check(share > 0.95, "44.1 kHz MP3 tone at 1000 Hz (%.2f)" % share)

    # 5.1 packed 24-bit source: downmixed, a clean tone, not noise.
    wav = f("six_channel_24bit_1k.wav")
    check(soxi(wav, "-s") == str(22050 * 2), "six-channel source gives 44100 frames (soxi: %s)" % soxi(wav, "-s"))
    samples, ch = pcm_of(wav)
    for c in (0, 1):
        share, rms = tone_share(samples, ch, c, 22050, 1000)
        check(share > 0.98 and rms > 0.05, "six-channel 24-bit source: channel %d clean 1000 Hz (%.3f, rms %.3f)"
              % (c, share, rms))

    if FAILURES:
        print("%d check(s) failed; files kept in %s" % (len(FAILURES), out_dir))
        return 1
    for name in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, name))
    os.rmdir(out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
