#!/usr/bin/env python3
"""A private PulseAudio server for tests that record or play sound.

Two null sinks: "zarn_speaker" is the default sink (what programs play to);
"zarn_mic_feed" is what the test plays as the microphone: its monitor is the
default source. The server runs in its own runtime folder with the anonymous
native protocol, and must run before a Wine process starts (Wine's sound
driver looks for it once, at start-up).

As a module:
    with PulseServer() as pulse:
        pulse.play_tone(pulse.MIC_FEED, 440)      # the microphone hears 440 Hz
        subprocess.run(cmd, env=pulse.env())
As a wrapper:
    pulse_server.py [--mic-hz F] [--speaker-hz F] -- command [args...]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 44100


class PulseServer:
    SPEAKER = "zarn_speaker"
    MIC_FEED = "zarn_mic_feed"
    SPEAKER_NAME = "ZarnSpeaker"
    MIC_FEED_NAME = "ZarnMicFeed"

    def __init__(self, speaker_name=None, mic_feed_name=None):
        """The sinks' descriptions (what programs list as device names) may be
        given; any text without quotes."""
        self.speaker_name = speaker_name or self.SPEAKER_NAME
        self.mic_feed_name = mic_feed_name or self.MIC_FEED_NAME
        self.dir = None
        self.players = []
        self.pid = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self, base=None):
        """Environment for a client of this server (Wine processes included)."""
        e = dict(os.environ if base is None else base)
        e["PULSE_SERVER"] = "unix:" + os.path.join(self.dir, "native")
        e["PULSE_RUNTIME_PATH"] = os.path.join(self.dir, "pulse")
        e["ZARN_PULSE_SPEAKER"] = self.SPEAKER
        e["ZARN_PULSE_MIC_FEED"] = self.MIC_FEED
        return e

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="zarn-pulse-")
        os.chmod(self.dir, 0o700)
        socket = os.path.join(self.dir, "native")
        config = os.path.join(self.dir, "default.pa")
        with open(config, "w", encoding="utf-8") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % socket)
            for sink, name in ((self.SPEAKER, self.speaker_name), (self.MIC_FEED, self.mic_feed_name)):
                f.write("load-module module-null-sink sink_name=%s sink_properties='device.description=\"%s\"'\n"
                        % (sink, name))
            f.write("set-default-sink %s\n" % self.SPEAKER)
            f.write("set-default-source %s.monitor\n" % self.MIC_FEED)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir)
        subprocess.run(["pulseaudio", "-n", "-F", config, "--daemonize=yes", "--system=false",
                        "--exit-idle-time=-1", "--log-target=file:" + os.path.join(self.dir, "pulse.log")],
                       env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while self.pactl("info").returncode != 0:
            if time.time() > deadline:
                raise RuntimeError("pulseaudio did not come up")
            time.sleep(0.05)
        with open(os.path.join(self.dir, "pulse", "pid")) as f:
            self.pid = int(f.read().strip())

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env(), capture_output=True, text=True)

    def play_tone(self, sink, hz, seconds=600, amplitude=0.5):
        """Plays a stereo sine tone into a sink, with low latency, until stop()."""
        synth = subprocess.Popen(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", "-e", "signed", "-t", "raw",
                                  "-", "synth", str(seconds), "sine", str(hz), "vol", str(amplitude)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        player = subprocess.Popen(["pacat", "-d", sink, "--latency-msec=20", "--raw", "--format=s16le",
                                   "--rate=%d" % RATE, "--channels=2"],
                                  stdin=synth.stdout, env=self.env(), stderr=subprocess.DEVNULL)
        synth.stdout.close()
        self.players += [(sink, player), (sink, synth)]
        return player

    def stop_players(self, sink=None):
        """Stops the tones played into a sink (all sinks when None)."""
        keep = []
        for owner, p in self.players:
            if sink is None or owner == sink:
                if p.poll() is None:
                    p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
            else:
                keep.append((owner, p))
        self.players = keep

    def unload_sink(self, sink):
        """Removes a sink (and its monitor), as when a device is unplugged."""
        for line in self.pactl("list", "short", "modules").stdout.splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and fields[1] == "module-null-sink" and ("sink_name=%s " % sink) in fields[2] + " ":
                self.pactl("unload-module", fields[0])
                return True
        return False

    def stop(self):
        self.stop_players()
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.time() + 5
            while time.time() < deadline:
                try:
                    os.kill(self.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            self.pid = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


def main(argv):
    tones = {}
    while argv and argv[0] != "--":
        flag = argv.pop(0)
        if flag == "--mic-hz":
            tones[PulseServer.MIC_FEED] = float(argv.pop(0))
        elif flag == "--speaker-hz":
            tones[PulseServer.SPEAKER] = float(argv.pop(0))
        else:
            print("usage: pulse_server.py [--mic-hz F] [--speaker-hz F] -- command...", file=sys.stderr)
            return 2
    command = argv[1:]
    if not command:
        print("usage: pulse_server.py [--mic-hz F] [--speaker-hz F] -- command...", file=sys.stderr)
        return 2
    with PulseServer() as pulse:
        for sink, hz in tones.items():
            pulse.play_tone(sink, hz)
        return subprocess.run(command, env=pulse.env()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
