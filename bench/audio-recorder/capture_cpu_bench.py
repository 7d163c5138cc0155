#!/usr/bin/env python3
"""Benchmark: CPU time per second of recording of zarn-audio-recorder (the
microphone and the speaker through the real capture path, WASAPI under Wine
with a private PulseAudio server, into a 22050 Hz stereo 16 kbit/s MP3),
against ffmpeg (Linux) encoding the same two tones' PCM to the same MP3 in the
same run. Prints both figures and their ratio.

    tools/wine/with-wine python3 bench/audio-recorder/capture_cpu_bench.py \\
        --bin build/x86_64/bin [--seconds 10]

The speaker side records the playback device's monitor (this Wine refuses
loopback capture), through the same capture class."""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from pulse_server import PulseServer  # noqa: E402

WORKER = "zarn-audio-recorder-seams.exe"
TICKS = os.sysconf("SC_CLK_TCK")


def win(path):
    return "Z:" + path.replace("/", "\\")


def worker_cpu_seconds():
    """utime + stime of the running recorder process, or None."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not WORKER.startswith(f.read().strip()):
                    continue
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / TICKS
        except (OSError, IndexError, ValueError):
            continue
    return None


def reply_seen(events_path, uuid):
    if not os.path.exists(events_path):
        return False
    with open(events_path, encoding="utf-8") as f:
        for line in f:
            j = json.loads(line).get("json")
            if isinstance(j, dict) and j.get("uuid") == uuid and j.get("type") == 2:
                return True
    return False


def record(work, bin_dir, seconds, pulse):
    events = os.path.join(work, "events.jsonl")
    script = os.path.join(work, "script.jsonl")

    def send(uuid, module, action, info=None):
        j = {"version": "1.0.0", "type": 1, "uuid": uuid, "module": module, "action": action}
        if info is not None:
            j["info"] = info
        return {"op": "send", "from": "zarn-webapp", "to": "zarn-audio-recorder", "json": j}

    steps = [send("start", "capture", "start", {"data": win(os.path.join(work, "bench"))}),
             {"op": "waitFor", "match": {"json": {"uuid": "start"}}, "timeoutMs": 20000},
             # Answered once the start's diagnostics are done: the steady state begins.
             send("show", "window", "hide"), {"op": "waitFor", "match": {"json": {"uuid": "show"}}, "timeoutMs": 20000},
             {"op": "sleep", "ms": int(seconds * 1000) + 500},
             send("stop", "capture", "stop"), {"op": "waitFor", "match": {"json": {"uuid": "stop"}}, "timeoutMs": 20000},
             send("exit", "window", "exit"), {"op": "waitExit", "timeoutMs": 20000}]
    with open(script, "w") as f:
        for s in steps:
            f.write(json.dumps(s) + "\n")
    temp = os.path.join(work, "temp")
    os.makedirs(temp)
    proc = subprocess.Popen([os.path.join(ROOT, "tools", "wine", "wine-run"), os.path.join(bin_dir, "zarn-testhost.exe"),
                             "--worker", win(os.path.join(bin_dir, WORKER)), "--script", win(script), "--out",
                             win(events), "--env", "zarn-temp-dir=" + win(temp) + "\\", "--", "--speaker-monitor",
                             PulseServer.SPEAKER_NAME], env=pulse.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not reply_seen(events, "show"):
        if time.time() > deadline or proc.poll() is not None:
            raise RuntimeError("the recorder did not start")
        time.sleep(0.02)
    cpu0, t0 = worker_cpu_seconds(), time.time()
    time.sleep(seconds)
    cpu1, t1 = worker_cpu_seconds(), time.time()
    proc.wait(timeout=60)
    if cpu0 is None or cpu1 is None:
        raise RuntimeError("the recorder's process was not found")
    return (cpu1 - cpu0) / (t1 - t0)


def ffmpeg_baseline(work, seconds):
    """CPU seconds per second of audio for ffmpeg making the same MP3 from the same tones."""
    tones = []
    for name, hz in (("mic", 440), ("speaker", 1000)):
        path = os.path.join(work, name + ".raw")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", path, "synth",
                        str(seconds), "sine", str(hz), "vol", "0.5"], check=True)
        tones.append(path)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", tones[0], "-f",
                    "s16le", "-ar", "44100", "-ac", "2", "-i", tones[1], "-filter_complex",
                    "[0:a]pan=mono|c0=c0[l];[1:a]pan=mono|c0=c0[r];[l][r]amerge=inputs=2,aresample=22050",
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "16k", os.path.join(work, "ffmpeg.mp3")], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "x86_64", "bin"))
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zarn-audio-bench-")
    with PulseServer() as pulse:
        pulse.play_tone(pulse.MIC_FEED, 440)
        pulse.play_tone(pulse.SPEAKER, 1000)
        recorder = record(work, os.path.abspath(args.bin), args.seconds, pulse)
    baseline = ffmpeg_baseline(work, args.seconds)
    print("recorder (capture + resample + MP3, real time): %.4f CPU s per recorded s" % recorder)
    print("ffmpeg (same PCM to the same MP3):              %.4f CPU s per audio s" % baseline)
    print("ratio recorder / ffmpeg: %.1f" % (recorder / baseline if baseline > 0 else float("inf")))
    subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
