#!/usr/bin/env python3
"""The AnyChat engine's device choice, through the program and the stand-in SDK.

Each case prepares the local store (ValidDevice rows, as the detection program
writes them) with Linux's sqlite3, lets zarn-video-render enter a stand-in room
through the test host, then reads what the engine selected from the stand-in's
journal and what it kept in the store's UseDevice table with sqlite3. The SDK
names a device "<index>-<name>". A camera failure scripted after entering ends
each room: its "VideoAck" tells the host script that the engine is done.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]

MIC_1 = {"name": "Mic One", "id": "{0.0.1.00000000}.{aaaa-1111}"}
MIC_2 = {"name": "Mic Two", "id": "{0.0.1.00000000}.{bbbb-2222}"}
STEREO_MIX = {"name": "Stereo Mix (Realtek)", "id": "{0.0.1.00000000}.{cccc-3333}"}
SPEAKER = {"name": "Speakers", "id": "{0.0.0.00000000}.{dddd-4444}"}
CAM_FRONT = {"name": "USB Cam Front", "id": "cam-a"}
CAM_WEB = {"name": "HD Webcam", "id": "cam-b"}

CASES = [
    {
        "name": "a camera name part in small letters beats the stored camera",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER]},
        "valid": [("{usb-cam-a}", "camera", "USB Cam Front", 300)],
        "options": {"videoDevices": ["webcam"]},
        "calls": {"BRAC_SelectVideoCapture": ["1-HD Webcam"], "BRAC_SelectAudioCapture": []},
        "use": {"camera": ("1-HD Webcam", "HD Webcam"), "mic": ("0-Mic One", "Mic One"),
                "speaker": ("0-Speakers", "Speakers")},
    },
    {
        "name": "the newest stored microphone the SDK lists",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300), ("{aaaa-1111}", "mic", "Mic One", 100)],
        "options": {},
        "calls": {"BRAC_SelectAudioCapture": ["1-Mic Two"], "BRAC_SelectVideoCapture": []},
        "use": {"mic": ("1-Mic Two", "Mic Two"), "camera": ("0-USB Cam Front", "USB Cam Front")},
    },
    {
        "name": "nonuseDetectDevice mic: the store is not asked, the SDK's microphone stays",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300)],
        "options": {"nonuseDetectDevice": "mic"},
        "calls": {"BRAC_SelectAudioCapture": []},
        "use": {"mic": ("0-Mic One", "Mic One")},
    },
    {
        "name": "a stereo mix is never the stored microphone",
        "devices": {"camera": [CAM_FRONT], "microphone": [STEREO_MIX, MIC_1], "speaker": [SPEAKER]},
        "valid": [("{cccc-3333}", "mic", "Stereo Mix (Realtek)", 300)],
        "options": {},
        "calls": {"BRAC_SelectAudioCapture": []},
        "use": {"mic": ("0-Stereo Mix (Realtek)", "Stereo Mix (Realtek)")},
    },
]

VALID_DEVICE_SQL = ("CREATE TABLE IF NOT EXISTS ValidDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,"
                    "name TEXT NOT NULL,updatetime INTEGER);")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def sql_text(text):
    return "'" + text.replace("'", "''") + "'"


def run_case(case, root):
    temp = os.path.join(root, "t") + "/"
    os.makedirs(temp + "dbFile")
    db = temp + "dbFile/localstore.db"
    rows = ",".join("(%s,%s,%s,%d)" % (sql_text(g), sql_text(t), sql_text(n), u) for g, t, n, u in case["valid"])
    subprocess.run(["sqlite3", db, VALID_DEVICE_SQL + ("INSERT INTO ValidDevice VALUES %s;" % rows if rows else "")],
                   check=True)

    scenario = {"devices": case["devices"], "login": {"uid": 1001}, "media": {"fps": 5, "frameMs": 40},
                "timeline": [{"at": 300, "event": "cameraFailed"}]}
    with open(root + "/scenario.json", "w") as f:
        json.dump(scenario, f)
    journal = root + "/journal.jsonl"

    data = {"userId": "1001_pc", "roomId": 77, "users": [{"id": 1001, "type": 1}]}
    data.update(case["options"])

    def request(uuid, module, action, info):
        return {"op": "send", "from": "zarn-webapp", "to": "zarn-video-render",
                "json": {"version": "1.0.0", "type": 1, "uuid": uuid, "module": module, "action": action,
                         "info": info}}

    steps = [
        {"op": "waitFor", "match": {"type": 0}, "timeoutMs": 30000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        request("s", "rtc", "streamConfig", {"messageType": "streamsOptions",
                                              "rtcPushStream": {"audio": True, "video": True}}),
        {"op": "waitFor", "match": {"json": {"uuid": "s"}}},
        request("r", "rtc", "start", {"type": "acrtc", "data": data}),
        {"op": "waitFor", "match": {"json": {"uuid": "r"}}},
        # The camera failure's "VideoAck": every device step before it is done.
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 15000},
        request("t", "rtc", "stop", {}),
        {"op": "waitFor", "match": {"json": {"uuid": "t"}}},
        request("x", "window", "exit", {}),
        {"op": "waitExit", "timeoutMs": 15000},
    ]
    with open(root + "/steps.jsonl", "w") as f:
        for step in steps:
            f.write(json.dumps(step) + "\n")

    result = subprocess.run(
        [WINE_RUN, BIN + "/zarn-testhost.exe", "--worker", windows_path(BIN + "/zarn-video-render.exe"),
         "--script", windows_path(root + "/steps.jsonl"), "--out", windows_path(root + "/events.jsonl"),
         "--env", "zarn-device-id=devices-check", "--env", "zarn-temp-dir=" + windows_path(temp),
         "--env", "zarn-current-dir=" + windows_path(BIN),
         "--env", "ZARN_STANDIN_SCENARIO=" + windows_path(root + "/scenario.json"),
         "--env", "ZARN_STANDIN_JOURNAL=" + windows_path(journal)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=90)
    failures = []
    if result.returncode != 0:
        failures.append("the host script failed (%d)" % result.returncode)

    lines = [json.loads(l) for l in open(journal) if l.strip()]
    for call, expected in case["calls"].items():
        got = [l["args"].get("text") for l in lines if l["kind"] == "call" and l["name"] == call]
        if got != expected:
            failures.append("%s: %s, expected %s" % (call, got, expected))

    use = subprocess.run(["sqlite3", "-separator", "|", db, "select type, guid, name from UseDevice"],
                         capture_output=True, text=True, check=True).stdout.split("\n")
    kept = {row.split("|")[0]: tuple(row.split("|")[1:]) for row in use if row}
    for kind, expected in case["use"].items():
        if kept.get(kind) != expected:
            failures.append("UseDevice %s: %s, expected %s" % (kind, kept.get(kind), expected))
    return failures


def main():
    failed = 0
    for case in CASES:
        root = tempfile.mkdtemp(prefix="anychat-devices-")
        try:
            failures = run_case(case, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        print(("ok    " if not failures else "FAIL  ") + case["name"])
        for f in failures:
            print("      " + f)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
