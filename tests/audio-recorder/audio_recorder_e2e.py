#!/usr/bin/env python3
"""zarn-audio-recorder end to end: a private PulseAudio server plays a 440 Hz
tone as the microphone and a 1000 Hz tone to the speakers, the test host drives
the real program over its pipe, and the files are checked with ffprobe, ffmpeg
and sox.

    audio_recorder_e2e.py <scenario>

Scenarios: tone, wav, fallback, vanish, pipeloss, loopback, noserver, noencoders, unicode.
Environment (set by CTest): ZARN_BIN, ZARN_WINE_RUN, ZARN_SOURCE."""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["ZARN_SOURCE"], "tests", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pulse_server import PulseServer  # noqa: E402
from audio_files_check import pcm_of, probe  # noqa: E402

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]
RATE = 22050
MP3_FRAME = 576  # samples per MPEG-2 layer III frame at 22050 Hz
MIC_HZ, SPEAKER_HZ = 440, 1000
FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)
    return cond


def win(path):
    return "Z:" + path.replace("/", "\\")


def request(uuid, module, action, info=None):
    j = {"version": "1.0.0", "type": 1, "uuid": uuid, "module": module, "action": action}
    if info is not None:
        j["info"] = info
    return {"op": "send", "from": "zarn-webapp", "to": "zarn-audio-recorder", "json": j}


def wait_for(uuid, timeout_ms=45000):
    return {"op": "waitFor", "match": {"json": {"uuid": uuid, "type": 2}}, "timeoutMs": timeout_ms}


class Run:
    """One program run through the test host."""

    def __init__(self, work, name, worker, worker_args=(), env=None):
        self.work = work
        self.temp = os.path.join(work, name + "-temp")
        os.makedirs(self.temp)
        self.worker = os.path.join(BIN, worker)
        self.worker_args = list(worker_args)
        self.env = env
        self.out = os.path.join(work, name + "-events.jsonl")
        self.script = os.path.join(work, name + "-script.jsonl")

    def start_steps(self, uuid, recording):
        return [request(uuid, "capture", "start", {"data": win(self.path(recording))}), wait_for(uuid)]

    def path(self, recording):
        return os.path.join(self.work, recording)

    def launch(self, steps):
        with open(self.script, "w") as f:
            for s in steps:
                f.write(json.dumps(s, ensure_ascii=False) + "\n")
        cmd = [WINE_RUN, os.path.join(BIN, "zarn-testhost.exe"), "--worker", win(self.worker), "--script",
               win(self.script), "--out", win(self.out), "--env", "zarn-temp-dir=" + win(self.temp) + "\\",
               "--env", "zarn-current-dir=" + win(self.work) + "\\", "--exit-timeout", "45000"]
        if self.worker_args:
            cmd += ["--"] + self.worker_args
        return subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL)

    def run(self, steps):
        proc = self.launch(steps)
        return self.finish(proc)

    def finish(self, proc):
        rc = proc.wait(timeout=240)
        check(rc == 0, "test host played every step (exit %d)" % rc)
        return self.events()

    def events(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def reply(self, uuid):
        for e in self.events():
            j = e.get("json")
            if e.get("event") == "frame" and isinstance(j, dict) and j.get("uuid") == uuid and j.get("type") == 2:
                return j
        return None

    def createfile(self, uuid):
        r = self.reply(uuid)
        if not r:
            return None
        return json.loads(r["info"]) if r.get("info") else {}

    def exit_code(self):
        codes = [e["code"] for e in self.events() if e.get("event") == "exit"]
        return codes[-1] if codes else None

    def log(self, recording):
        path = os.path.join(self.temp, "logs", "zarn-audio-recorder", recording + "-1.7.4-log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def recorded_seconds(self, recording):
        """The controller's stop - start, from the recording's log."""
        m = re.findall(r"理论录音总时长\(ms\): (\d+):(\d+):(\d+)\.(\d+)", self.log(recording))
        if not m:
            return None
        h, mi, s, ms = (int(x) for x in m[-1])
        return h * 3600 + mi * 60 + s + ms / 1000.0


def goertzel_power(x, hz):
    """Power of x (16-bit samples) at hz, in the units of its mean square."""
    w = 2 * math.pi * hz / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s0 = v / 32768.0 + c * s1 - s2
        s2, s1 = s1, s0
    return 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (len(x) * len(x))


def tones(samples, ch, channel, start=0.6, end=None):
    """Shares of the channel's energy at the microphone's and the speaker's
    tone, summed over 0.1 s windows (so a capture's jitter, a few frames of
    silence where a device was late, costs a little share but cannot turn one
    tone into the other), and the channel's RMS."""
    x = samples[channel::ch]
    first = int(start * RATE)
    last = len(x) if end is None else min(len(x), int(end * RATE))
    n = RATE // 10
    mic = speaker = energy = 0.0
    windows = 0
    for i in range(first, last - n + 1, n):
        seg = x[i:i + n]
        mic += goertzel_power(seg, MIC_HZ)
        speaker += goertzel_power(seg, SPEAKER_HZ)
        energy += sum((v / 32768.0) ** 2 for v in seg) / n
        windows += 1
    if energy <= 0:
        return 0.0, 0.0, 0.0
    return mic / energy, speaker / energy, math.sqrt(energy / windows)


def check_tone(recording, side, samples, ch, channel, hz, **kw):
    mic, speaker, rms = tones(samples, ch, channel, **kw)
    want, other = (mic, speaker) if hz == MIC_HZ else (speaker, mic)
    # Under load the device delivers late and the gaps are filled with silence,
    # which lowers the share; the other tone never reaches this channel.
    return check(rms > 0.02 and want > 0.2 and other < 0.05,
                 "%s: %s holds %d Hz (share %.2f, other tone %.3f, rms %.3f)" % (recording, side, hz, want, other, rms))


def check_createfile(run, uuid, file, status="success"):
    info = run.createfile(uuid)
    check(info == {"action": "createfile", "file": file, "status": status},
          "start %s answered createfile %s %s (%s)" % (uuid, file, status, info))


def check_mp3(run, recording, left_hz=MIC_HZ, right_hz=SPEAKER_HZ, right_silent=False):
    path = run.path(recording + ".mp3")
    if not check(os.path.exists(path), "%s.mp3 exists" % recording):
        return None
    info = probe(path)
    check(info["codec_name"] == "mp3" and info["sample_rate"] == str(RATE) and info["channels"] == 2,
          "%s.mp3 is MP3, 22050 Hz, stereo (%s %s %s)" % (recording, info["codec_name"], info["sample_rate"],
                                                        info["channels"]))
    samples, ch = pcm_of(path)
    frames = len(samples) // ch
    seconds = run.recorded_seconds(recording)
    if check(seconds is not None, "%s: the log holds the recorded time" % recording):
        expected = seconds * RATE
        # LAME adds its encoder delay and fills the last frame; beyond that, one frame.
        extra = frames - expected
        check(-MP3_FRAME <= extra <= 2 * MP3_FRAME + 1105,
              "%s.mp3 lasts stop - start (%.3f s): %d frames decoded, %d expected" % (recording, seconds, frames,
                                                                                     expected))
    check_tone(recording, "left channel (microphone)", samples, ch, 0, left_hz)
    if right_silent:
        _, _, rms = tones(samples, ch, 1)
        check(rms < 0.002, "%s: right channel (speaker) is silent (rms %.4f)" % (recording, rms))
    else:
        check_tone(recording, "right channel (speaker)", samples, ch, 1, right_hz)
    return samples, ch


def exit_steps():
    return [request("exit-1", "window", "exit"), {"op": "waitExit", "timeoutMs": 45000}]


def window_ready_steps():
    """Until the window exists (window messages wait for it), and a moment for the panel clicks."""
    return [request("hide-0", "window", "hide"), wait_for("hide-0"), {"op": "sleep", "ms": 500}]


MONITOR = ["--speaker-monitor", PulseServer.SPEAKER_NAME]


def scenario_tone(work, pulse):
    """Microphone left, speaker right; a second start while recording finishes the first file."""
    run = Run(work, "tone", "zarn-audio-recorder-seams.exe", MONITOR, pulse.env())
    steps = run.start_steps("start-1", "tone")
    steps += [{"op": "sleep", "ms": 2500}] + run.start_steps("start-2", "tone2")
    steps += [{"op": "sleep", "ms": 2000}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "tone.mp3")
    check_createfile(run, "start-2", "tone2.mp3")
    check((run.reply("stop-1") or {}).get("status") == 0, "stop answered status 0")
    check(run.exit_code() == 0, "program exited 0 (%s)" % run.exit_code())
    check_mp3(run, "tone")
    check_mp3(run, "tone2")


def scenario_wav(work, pulse):
    run = Run(work, "wav", "zarn-audio-recorder-seams.exe", MONITOR + ["--tick", "输出.wav文件"],
              pulse.env())
    steps = window_ready_steps() + run.start_steps("start-1", "wavrec")
    steps += [{"op": "sleep", "ms": 2500}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "wavrec.wav")
    path = run.path("wavrec.wav")
    if not check(os.path.exists(path), "wavrec.wav exists"):
        return
    soxi = lambda flag: subprocess.run(["soxi", flag, path], capture_output=True, text=True).stdout.strip()
    check(soxi("-r") == "22050" and soxi("-c") == "2" and soxi("-b") == "16", "WAVE is 22050 Hz, stereo, 16-bit")
    seconds = run.recorded_seconds("wavrec")
    frames = int(soxi("-s") or 0)
    check(seconds is not None and abs(frames - seconds * RATE) <= RATE * 0.001 + 2,
          "WAVE holds rate x (stop - start) frames (%d for %s s)" % (frames, seconds))
    samples, ch = pcm_of(path)
    mic, speaker, _ = tones(samples, ch, 0)
    check(mic > 0.2 and speaker > 0.2 and mic + speaker > 0.6,
          "WAVE mixes microphone and speaker (440: %.2f, 1000: %.2f)" % (mic, speaker))


def scenario_fallback(work, pulse):
    run = Run(work, "fallback", "zarn-audio-recorder-seams.exe", MONITOR + ["--no-wasapi-mic"],
              pulse.env())
    steps = run.start_steps("start-1", "fallback")
    steps += [{"op": "sleep", "ms": 2500}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "fallback.mp3")
    check("打开麦克风捕获设备成功, 使用WAVEIN" in run.log("fallback"), "the microphone fell back to waveIn")
    check_mp3(run, "fallback")


def scenario_vanish(work, pulse):
    """The speaker's device goes away mid-recording: the recording goes on, nothing before is lost."""
    run = Run(work, "vanish", "zarn-audio-recorder-seams.exe", MONITOR, pulse.env())
    steps = run.start_steps("start-1", "vanish")
    steps += [{"op": "sleep", "ms": 4000}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    proc = run.launch(steps)
    deadline = time.time() + 30
    while run.createfile("start-1") is None and time.time() < deadline and proc.poll() is None:
        time.sleep(0.05)
    time.sleep(2.0)
    # Its player goes first: the server would move the stream to the microphone's sink.
    pulse.stop_players(pulse.SPEAKER)
    check(pulse.unload_sink(pulse.SPEAKER), "speaker sink unloaded mid-recording")
    run.finish(proc)
    check(run.exit_code() == 0, "program exited 0")
    path = run.path("vanish.mp3")
    if not check(os.path.exists(path), "vanish.mp3 exists"):
        return
    samples, ch = pcm_of(path)
    frames = len(samples) // ch
    seconds = run.recorded_seconds("vanish")
    check(seconds is not None and frames >= seconds * RATE - MP3_FRAME,
          "vanish.mp3 keeps its full length (%d frames, %s s)" % (frames, seconds))
    # The seconds before the sink went hold the speaker's tone.
    check_tone("vanish", "right channel before the device went", samples, ch, 1, SPEAKER_HZ, end=1.8)
    check_tone("vanish", "left channel throughout", samples, ch, 0, MIC_HZ)


def scenario_pipeloss(work, pulse):
    run = Run(work, "pipeloss", "zarn-audio-recorder-seams.exe", MONITOR, pulse.env())
    steps = run.start_steps("start-1", "pipeloss")
    steps += [{"op": "sleep", "ms": 2500}, {"op": "close"}, {"op": "waitExit", "timeoutMs": 45000}]
    run.run(steps)
    check(run.exit_code() == 0, "program exited 0 after losing its pipe (%s)" % run.exit_code())
    check_mp3(run, "pipeloss")


def scenario_loopback(work, pulse):
    """The real program: this platform refuses loopback; the log says so and the speaker side is silence."""
    run = Run(work, "loopback", "zarn-audio-recorder.exe", [], pulse.env())
    steps = run.start_steps("start-1", "loopback")
    steps += [{"op": "sleep", "ms": 2500}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "loopback.mp3")
    log = run.log("loopback")
    check("loopback capture is refused by the speaker endpoint|hr:0x88890003 AUDCLNT_E_WRONG_ENDPOINT_TYPE" in log,
          "the loopback refusal is logged with its code")
    check("打开扬声器捕获设备失败" in log, "the controller logs that the speaker capture did not open")
    check_mp3(run, "loopback", right_silent=True)


def scenario_noserver(work, pulse):
    env = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(work, "no-such-server"))
    run = Run(work, "noserver", "zarn-audio-recorder.exe", [], env)
    steps = run.start_steps("start-1", "noserver")
    steps += [request("show-1", "window", "show"), wait_for("show-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "noserver.mp3", "fail")
    check((run.reply("show-1") or {}).get("status") == 0, "the program still answers after the failed start")
    check(run.exit_code() == 0, "program exited 0")


def scenario_unicode(work, pulse):
    """A recording named in scripts no ANSI code page holds keeps its name in the answer and on disk."""
    name = "\u8bfe\u5802-\u0927\u094d\u0935\u0928\u093f-\U0001f3a4"
    run = Run(work, "unicode", "zarn-audio-recorder-seams.exe", MONITOR, pulse.env())
    steps = run.start_steps("start-1", name)
    steps += [{"op": "sleep", "ms": 1500}, request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", name + ".mp3")
    check(os.path.exists(run.path(name + ".mp3")), "the file has the recording's name")
    check(run.exit_code() == 0, "program exited 0 (%s)" % run.exit_code())


def scenario_noencoders(work, pulse):
    run = Run(work, "noenc", "zarn-audio-recorder-seams.exe",
              MONITOR + ["--tick", "不编码麦克风", "--tick", "不编码扬声器"], pulse.env())
    steps = window_ready_steps() + run.start_steps("start-1", "noenc")
    steps += [request("stop-1", "capture", "stop"), wait_for("stop-1")] + exit_steps()
    run.run(steps)
    check_createfile(run, "start-1", "noenc.mp3", "fail")
    check(not os.path.exists(run.path("noenc.mp3")), "no file is written")


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main(argv):
    if len(argv) != 1 or argv[0] not in SCENARIOS:
        print("usage: audio_recorder_e2e.py <%s>" % "|".join(SCENARIOS), file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="zarn-audio-e2e-")
    with PulseServer() as pulse:
        pulse.play_tone(pulse.MIC_FEED, MIC_HZ)
        pulse.play_tone(pulse.SPEAKER, SPEAKER_HZ)
        time.sleep(0.2)
        SCENARIOS[argv[0]](work, pulse)
    if FAILURES:
        print("%d check(s) failed; files kept in %s" % (len(FAILURES), work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
