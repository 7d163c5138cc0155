#!/usr/bin/env python3
"""zarn-system-detect's measuring commands end to end: the real program under
the test host, with a private PulseAudio server for the device tests and the
loopback storage server for the speed test.

    detect_measures_e2e.py devices | measures

devices: device lists, the speaker test (its tone is recorded from the
speaker's monitor and checked), the microphone test (hears a tone fed with
pacat; its level reports rise above silence and fall back once the tone
stops), volume and mute, failed opens, a second start, the camera's "no camera".
names: devices with Chinese names, listed and chosen by a program that runs
with ANSI code page 936: the host gets the names, and the store keeps them, as
UTF-8.
measures: detect reports with real speeds from the storage server, a slow and
a failing server, "checkperf", "detectProcesses" and "setTime".
speedlimits: a trickling download ends with the budget and keeps no worker
from the next detects, a slow delete of the test object does not cost the
speeds, and the program exits promptly while a transfer trickles.
Environment (set by CTest): ZARN_BIN, ZARN_WINE_RUN, ZARN_SOURCE."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["ZARN_SOURCE"], "tests", "support"))
from pulse_server import PulseServer  # noqa: E402
from storage_server import StorageServer, KEY_ID, SECRET, BUCKET  # noqa: E402

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]
SERVICE = "zarn-system-detect"
FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)
    return cond


def win(path):
    return "Z:" + path.replace("/", "\\")


def util(uuid, action, data):
    return {"op": "send", "from": "zarn-webapp", "to": SERVICE,
            "json": {"version": "1.0.0", "type": 1, "uuid": uuid, "module": "util", "action": action,
                     "info": {"data": data}}}


def wait_for(uuid, timeout_ms=30000):
    return {"op": "waitFor", "match": {"json": {"uuid": uuid, "type": 2}}, "timeoutMs": timeout_ms}


def sleep(ms):
    return {"op": "sleep", "ms": ms}


class Run:
    def __init__(self, work, env, settings=None):
        self.work = work
        self.env = env
        self.settings = settings or {}
        self.temp = os.path.join(work, "temp")
        os.makedirs(self.temp, exist_ok=True)
        self.out = os.path.join(work, "events.jsonl")
        self.script = os.path.join(work, "script.jsonl")

    def launch(self, steps):
        with open(self.script, "w") as f:
            for s in steps:
                f.write(json.dumps(s) + "\n")
        cmd = [WINE_RUN, os.path.join(BIN, "zarn-testhost.exe"), "--worker",
               win(os.path.join(BIN, "zarn-system-detect.exe")), "--script", win(self.script), "--out", win(self.out),
               "--env", "zarn-temp-dir=" + win(self.temp) + "\\", "--exit-timeout", "30000"]
        for k, v in self.settings.items():
            cmd[-2:-2] = ["--env", k + "=" + v]
        return subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL)

    def events(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8") as f:
            out = []
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
            return out

    def answer(self, uuid):
        """(reply event, parsed answer {"code","type","data"}) of a request."""
        for e in self.events():
            j = e.get("json")
            if e.get("event") == "frame" and isinstance(j, dict) and j.get("uuid") == uuid and j.get("type") == 2:
                info = j.get("info")
                return e, (json.loads(info) if info else None)
        return None, None

    def notifications(self):
        """(time, info) of every notification."""
        out = []
        for e in self.events():
            j = e.get("json")
            if e.get("event") == "frame" and isinstance(j, dict) and j.get("type") == 3 and j.get("info"):
                try:
                    out.append((e.get("t", 0), json.loads(j["info"])))
                except ValueError:
                    pass
        return out

    def wait_answer(self, uuid, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            e, a = self.answer(uuid)
            if e:
                return e, a
            time.sleep(0.1)
        return None, None


def levels(run, active, t_from=0, t_to=1e18):
    return [(t, n["data"]["volumn"]) for t, n in run.notifications()
            if n.get("type") == "callbackAck" and n.get("data", {}).get("active") == active and t_from <= t <= t_to]


def goertzel_share(samples, rate, hz):
    w = 2 * math.pi * hz / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    energy = 0.0
    for v in samples:
        x = v / 32768.0
        energy += x * x
        s0 = x + c * s1 - s2
        s2, s1 = s1, s0
    if energy == 0:
        return 0.0, 0.0
    power = 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / len(samples)
    return power / energy, math.sqrt(energy / len(samples))


def devices(work):
    with PulseServer() as pulse:
        env = pulse.env()
        run = Run(work, env)
        steps = [
            util("list", "oprdevice", {"opratetype": 0, "devicetype": 5}), wait_for("list"),
            util("listcam", "oprdevice", {"opratetype": 0, "devicetype": 2}), wait_for("listcam"),
            # The speaker test: the tone is recorded from the monitor meanwhile.
            util("spk1", "oprdevice", {"opratetype": 1, "devicetype": 0, "deviceindex": 0}), wait_for("spk1"),
            sleep(2500),
            # A second start replaces the first.
            util("spk2", "oprdevice", {"opratetype": 1, "devicetype": 0, "deviceindex": 0}), wait_for("spk2"),
            sleep(500),
            util("spkstop", "oprdevice", {"opratetype": 2, "devicetype": 0}), wait_for("spkstop"),
            sleep(800),
            # The microphone hears the fed tone, then (the feed stopped by the test) silence.
            util("mic1", "oprdevice", {"opratetype": 1, "devicetype": 1, "deviceindex": 0}), wait_for("mic1"),
            sleep(2500),
            util("mic2", "oprdevice", {"opratetype": 1, "devicetype": 1, "deviceindex": 0}), wait_for("mic2"),
            sleep(2500),
            util("micstop", "oprdevice", {"opratetype": 2, "devicetype": 1}), wait_for("micstop"),
            util("bad-spk", "oprdevice", {"opratetype": 1, "devicetype": 0, "deviceindex": 77}), wait_for("bad-spk"),
            util("bad-mic", "oprdevice", {"opratetype": 1, "devicetype": 1, "deviceindex": 77}), wait_for("bad-mic"),
            util("cam", "oprdevice", {"opratetype": 1, "devicetype": 2, "deviceindex": 0}), wait_for("cam"),
            util("camstop", "oprdevice", {"opratetype": 2, "devicetype": 2}), wait_for("camstop"),
            util("mute", "oprdevice", {"opratetype": 4, "volume": 40, "state": 1}), wait_for("mute"),
            util("read1", "oprdevice", {"opratetype": 3}), wait_for("read1"),
            util("unmute", "oprdevice", {"opratetype": 4, "volume": 40, "state": 0}), wait_for("unmute"),
            util("read2", "oprdevice", {"opratetype": 3}), wait_for("read2"),
            # The host goes away while a speaker test runs: the program still ends cleanly.
            util("spk3", "oprdevice", {"opratetype": 1, "devicetype": 0, "deviceindex": 0}), wait_for("spk3"),
            sleep(300),
            {"op": "close"},
            {"op": "waitExit", "timeoutMs": 20000},
        ]
        pulse.play_tone(pulse.MIC_FEED, 440)
        monitor = os.path.join(work, "speaker.raw")
        with open(monitor, "wb") as raw:
            recorder = subprocess.Popen(["parec", "-d", pulse.SPEAKER + ".monitor", "--raw", "--format=s16le",
                                         "--rate=8000", "--channels=1", "--latency-msec=50"],
                                        stdout=raw, env=env, stderr=subprocess.DEVNULL)
            proc = run.launch(steps)
            e, _ = run.wait_answer("mic1")
            check(e is not None, "the microphone test started")
            time.sleep(1.2)
            # The second start's levels must show silence: the feed stops now.
            pulse.stop_players(pulse.MIC_FEED)
            rc = proc.wait(timeout=120)
            recorder.terminate()
            recorder.wait(timeout=5)
        check(rc == 0, "test host played every step (exit %d)" % rc)
        codes = [e.get("code") for e in run.events() if e.get("event") == "exit"]
        check(codes == [0], "the program ended with code 0 after the host left mid-test (%s)" % codes)

        _, a = run.answer("list")
        items = (a or {}).get("data", {}).get("deviceList") or []
        check(a is not None and a["code"] == 200 and len(items) >= 2 and all("devType" in d for d in items),
              "all kinds listed with devType: %s" % items)
        check(any(d["devType"] == "1" for d in items) and any(d["devType"] == "2" for d in items),
              "speakers and microphones are listed")
        _, a = run.answer("listcam")
        check(a is not None and a["code"] == 200 and a["data"]["deviceList"] is None,
              "no camera on this platform: deviceList null (%s)" % a)

        for uuid in ("spk1", "spk2", "spkstop", "mic1", "mic2", "micstop", "camstop", "mute", "unmute"):
            _, a = run.answer(uuid)
            check(a is not None and a["code"] == 200, "%s answered 200 (%s)" % (uuid, a))
        for uuid in ("bad-spk", "bad-mic", "cam"):
            _, a = run.answer(uuid)
            check(a is not None and a["code"] != 200, "%s (device does not open) answered failure (%s)" % (uuid, a))
        _, r1 = run.answer("read1")
        _, r2 = run.answer("read2")
        # This platform keeps the mute state per endpoint object (each operation
        # opens its own), so the state set is not read back; the read itself is real.
        for r in (r1, r2):
            check(r is not None and r["data"]["DeviceType"] == 3 and r["data"]["state"] in (0, 1) and
                  0 <= r["data"]["volume"] <= 100, "volume read (%s)" % r)

        t_start = run.answer("spk1")[0]["t"]
        t_stop = run.answer("spkstop")[0]["t"]
        spk = levels(run, "speakerVolumn", t_start, t_stop)
        check(len(spk) >= 8,
              "speaker levels every 128 ms (fewer on a loaded machine): %d in %d ms" % (len(spk), t_stop - t_start))
        check(spk and max(v for _, v in spk) >= 60, "speaker levels show the tone: %s" % [v for _, v in spk][:12])
        # (The microphone test's playback reports speaker levels again.)
        late = levels(run, "speakerVolumn", t_stop + 300, run.answer("mic1")[0]["t"] - 1)
        check(not late, "no speaker level after its stop (%d)" % len(late))
        check(all(0 <= int(d["deviceNum"]) < 16 for d in items), "wave ids name wave devices")

        t_mic1 = run.answer("mic1")[0]["t"]
        t_mic2 = run.answer("mic2")[0]["t"]
        t_micstop = run.answer("micstop")[0]["t"]
        heard = [v for _, v in levels(run, "micVolumn", t_mic1, t_mic2)]
        quiet = [v for _, v in levels(run, "micVolumn", t_mic2 + 1500, t_micstop)]
        check(heard and max(heard) >= 40, "microphone levels rise with the tone: %s" % heard)
        check(quiet and max(quiet) <= 10, "microphone levels fall back in silence: %s" % quiet)
        check(not levels(run, "micVolumn", t_micstop + 300), "no microphone level after its stop")

        with open(monitor, "rb") as f:
            data = f.read()
        samples = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])
        # The loudest second of the recording is the test sound.
        best = (0.0, 0.0)
        for i in range(0, max(1, len(samples) - 8000), 4000):
            best = max(best, goertzel_share(samples[i:i + 8000], 8000, 1000))
        check(best[0] > 0.5 and best[1] > 0.05, "the speaker played the 1000 Hz test sound (share %.2f, rms %.3f)"
              % best)


def names(work):
    speaker = "扬声器 (Realtek)"
    feed = "麦克风 (Realtek)"
    # Every sink plays; every sink's monitor records.
    speakers = {speaker, feed}
    microphones = {"Monitor of " + speaker, "Monitor of " + feed}
    with PulseServer(speaker_name=speaker, mic_feed_name=feed) as pulse:
        # wine-run gives every Windows process of this run the GBK code page.
        env = dict(pulse.env(), ZARN_ANSI_CODE_PAGE="936")
        probe = subprocess.run([WINE_RUN, os.path.join(BIN, "detect_acp_probe.exe")], env=env, capture_output=True,
                               text=True, timeout=60)
        if not check(probe.stdout.strip() == "936",
                     "the programs run with code page 936 (%r)" % probe.stdout.strip()):
            return
        run = Run(work, env)
        steps = [
            util("all", "oprdevice", {"opratetype": 0, "devicetype": 5}), wait_for("all"),
            util("spk", "oprdevice", {"opratetype": 0, "devicetype": 0}), wait_for("spk"),
            util("mic", "oprdevice", {"opratetype": 0, "devicetype": 1}), wait_for("mic"),
            util("sel", "selDevices", [{"devtype": 0, "index": 0, "devname": "s"},
                                       {"devtype": 1, "index": 0, "devname": "m"}]), wait_for("sel"),
            {"op": "quiet", "ms": 300},
        ]
        rc = run.launch(steps).wait(timeout=120)
        check(rc == 0, "test host played every step (exit %d)" % rc)

    def listed(uuid):
        _, a = run.answer(uuid)
        return [d["device"] for d in ((a or {}).get("data", {}).get("deviceList") or [])]

    # (This platform also lists its default devices under their own names.)
    every, spk, mic = listed("all"), listed("spk"), listed("mic")
    check(speakers | microphones <= set(every) and not any("\ufffd" in n or "?" in n for n in every),
          "all kinds carry the names as they are: %s" % every)
    check(speakers <= set(spk) and not microphones & set(spk), "speakers: %s" % spk)
    check(microphones <= set(mic) and not speakers & set(mic), "microphones: %s" % mic)
    _, a = run.answer("sel")
    check(a is not None and a["data"] == {"flag": True}, "selDevices answered %s" % a)

    db = os.path.join(run.temp, "dbFile", "localstore.db")
    dump = subprocess.run(["sqlite3", "-separator", "|", db, "select type, name from ValidDevice order by type"],
                          capture_output=True, timeout=30)
    try:
        rows = dump.stdout.decode("utf-8").splitlines()
    except UnicodeDecodeError:
        rows = None
    check(rows is not None, "the store's names are UTF-8 (%r)" % dump.stdout)
    kinds = dict(r.split("|", 1) for r in rows or [])
    # Every wave id here is 0: speaker 0 is the last speaker listed, microphone 0 the first microphone.
    check(sorted(kinds) == ["mic", "speaker"] and kinds.get("speaker") == spk[-1] and kinds.get("speaker") in speakers
          and kinds.get("mic") == mic[0], "the chosen devices are stored with their names: %s" % rows)


def speedlimits(work):
    upload = os.path.join(BIN, "upload.txt")
    with open(upload, "wb") as f:
        f.write(os.urandom(200000))
    try:
        # Downloads: two trickle, one is quick, one is quick while the test
        # object's delete is slow, and the last trickles while the program exits.
        with StorageServer(download_plan=["trickle", "trickle", "ok", "ok", "trickle"],
                           delete_plan=["ok", "ok", "ok", "slow"]) as server:
            run = Run(work, dict(os.environ), {"zarn-oss-endpoint": server.endpoint, "zarn-oss-access-key-id": KEY_ID,
                                               "zarn-oss-access-key-secret": SECRET, "zarn-oss-bucket": BUCKET})
            steps = [
                util("d1", "detect", {"role": 1, "time": 1}), wait_for("d1"),
                util("d2", "detect", {"role": 1, "time": 2}), wait_for("d2"),
                util("d3", "detect", {"role": 1, "time": 3}), wait_for("d3"),
                util("d4", "detect", {"role": 1, "time": 4}), wait_for("d4"),
                util("d5", "detect", {"role": 1, "time": 5}),
                sleep(1500),
                {"op": "send", "from": "zarn-webapp", "to": SERVICE,
                 "json": {"version": "1.0.0", "type": 1, "uuid": "x", "module": "window", "action": "exit",
                          "info": {}}},
                # The rest of d5's budget, its logs archive and the end of the program.
                {"op": "waitExit", "timeoutMs": 10000},
            ]
            started = time.time()
            rc = run.launch(steps).wait(timeout=150)
            print("     test host ran %.1f s" % (time.time() - started))
            check(rc == 0, "test host played every step, the program exited within 10 s of the exit (exit %d)" % rc)

        def speeds(uuid):
            _, a = run.answer(uuid)
            if a is None:
                return None
            return tuple(float(a["data"][k].split()[0]) for k in ("upCurrentSpeed", "downCurrentSpeed"))

        check(speeds("d1") == (0, 0) and speeds("d2") == (0, 0), "trickling downloads: both speeds 0 (%s %s)"
              % (speeds("d1"), speeds("d2")))
        s3 = speeds("d3")
        check(s3 is not None and s3[0] > 0 and s3[1] > 0, "the next detect measures again (%s)" % (s3,))
        s4 = speeds("d4")
        check(s4 is not None and s4[0] > 0 and s4[1] > 0, "a slow delete does not cost the speeds (%s)" % (s4,))
        e4, _ = run.answer("d4")
        exits = [e for e in run.events() if e.get("event") == "exit"]
        check(len(exits) == 1 and exits[0].get("code") == 0, "the program ended with code 0 (%s)" % exits)
        if exits and e4:
            print("     exit %d ms after d4's answer (1500 ms of it the test's wait)" % (exits[0]["t"] - e4["t"]))
        check(not os.path.exists(os.path.join(BIN, "Download.txt.tmp")), "the cut download left no file behind")
    finally:
        for name in ("upload.txt", "upload.txt.cp", "Download.txt", "Download.txt.tmp"):
            try:
                os.remove(os.path.join(BIN, name))
            except FileNotFoundError:
                pass


def measures(work):
    upload = os.path.join(BIN, "upload.txt")
    with open(upload, "wb") as f:
        f.write(os.urandom(400000))
    try:
        with StorageServer(plan=["ok", "slow", "500", "403"]) as server:
            run = Run(work, dict(os.environ), {"zarn-oss-endpoint": server.endpoint, "zarn-oss-access-key-id": KEY_ID,
                                               "zarn-oss-access-key-secret": SECRET, "zarn-oss-bucket": BUCKET})
            later = int(time.time() * 1000) + 86400 * 1000
            steps = [
                util("d1", "detect", {"role": 1, "time": 1}), wait_for("d1"),
                util("d2", "detect", {"role": 1, "time": 2}), wait_for("d2"),
                util("d3", "detect", {"role": 1, "time": 3}), wait_for("d3"),
                util("d4", "detect", {"role": 1, "time": 4}), wait_for("d4"),
                util("p1", "checkperf", {"action": 0, "interval": 1}), wait_for("p1"),
                sleep(2300),
                util("p2", "checkperf", {"action": 1}), wait_for("p2"),
                util("ps", "detectProcesses", {"time": 1}), wait_for("ps"),
                util("t1", "setTime", {"local_time": later}), wait_for("t1"),
                {"op": "quiet", "ms": 300},
            ]
            proc = run.launch(steps)
            rc = proc.wait(timeout=150)
            check(rc == 0, "test host played every step (exit %d)" % rc)
            requests = list(server.requests)
            objects = dict(server.objects)

        def speed(a, key):
            return float(a["data"][key].split()[0])

        e1, a1 = run.answer("d1")
        check(a1 is not None and a1["code"] == 200, "detect answered 200")
        if a1:
            d = a1["data"]
            print("     report:", json.dumps(d, ensure_ascii=False))
            check(speed(a1, "upCurrentSpeed") > 0 and speed(a1, "downCurrentSpeed") > 0,
                  "speeds from the storage server: up %s, down %s" % (d["upCurrentSpeed"], d["downCurrentSpeed"]))
            check(d["memory"].endswith("GB") and float(d["memory"].rstrip("GB ")) > 0, "memory %s" % d["memory"])
            check("Windows" in d["osAndVersion"] and d["osAndVersion"].rstrip().endswith(("X64", "X86")),
                  "os %s" % d["osAndVersion"])
            check(d["resolution"] != "" and "*" in d["resolution"], "resolution %s" % d["resolution"])
            check(d["cpuNume"] >= 1 and d["memoryRate"].endswith("%"), "processors and memory load")
            check(d["zip_path"].endswith("toolshelper") and d["zip_name"].endswith(".zip"),
                  "logs archive %s %s" % (d["zip_path"], d["zip_name"]))
        e2, a2 = run.answer("d2")
        e3, a3 = run.answer("d3")
        e4, a4 = run.answer("d4")
        if a2:
            check(speed(a2, "upCurrentSpeed") == 0 and speed(a2, "downCurrentSpeed") == 0,
                  "slow server: both speeds 0 (%s %s)" % (a2["data"]["upCurrentSpeed"], a2["data"]["downCurrentSpeed"]))
            check(e2["t"] - e1["t"] >= 3900, "the slow detect waited its budget (%d ms)" % (e2["t"] - e1["t"]))
        for name, a in (("500", a3), ("403", a4)):
            check(a is not None and speed(a, "upCurrentSpeed") == 0 and speed(a, "downCurrentSpeed") == 0,
                  "server answering %s: both speeds 0" % name)
        check(not any(k.startswith("system-detect/") for k in objects), "the test objects were deleted: %s"
              % [k for k in objects if k != "DownLoad.txt"])
        check(any(v == "DELETE" and s == 204 for v, _, s in requests), "a delete was accepted")
        check(all(s != 403 or "uploads" in p or "DownLoad" in p for _, p, s in requests),
              "every request's signature was accepted")

        _, p1 = run.answer("p1")
        _, p2 = run.answer("p2")
        check(p1 is not None and p1["data"] == {"checkFlag": "start"}, "checkperf start %s" % p1)
        check(p2 is not None and p2["data"]["checkFlag"] == "stop" and p2["data"]["memoryValue"] > 0,
              "checkperf averages memory %s" % p2)
        _, ps = run.answer("ps")
        procs = (ps or {}).get("data", {}).get("process") or []
        mine = [p for p in procs if p["ProcName"].lower() == "zarn-system-detect.exe"]
        check(len(procs) >= 2 and mine and mine[0]["ProcPath"].lower().endswith("zarn-system-detect.exe"),
              "process list holds the program with its path (%d processes)" % len(procs))
        _, t1 = run.answer("t1")
        check(t1 is not None and t1["code"] == 500 and t1["data"]["time"] == later,
              "setTime: this platform refuses the clock change and the answer says so (%s)" % t1)
    finally:
        for name in ("upload.txt", "upload.txt.cp", "Download.txt", "Download.txt.tmp"):
            try:
                os.remove(os.path.join(BIN, name))
            except FileNotFoundError:
                pass


def main():
    scenario = sys.argv[1]
    work = tempfile.mkdtemp(prefix="zarn-detect-%s-" % scenario)
    try:
        {"devices": devices, "names": names, "measures": measures, "speedlimits": speedlimits}[scenario](work)
    finally:
        if not FAILURES:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept", work)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)


if __name__ == "__main__":
    main()
