#!/usr/bin/env python3
"""The Zego engine's device choice and device-change handlers, through the
program and the stand-in SDK.

Each case prepares the local store's ValidDevice rows with Linux's sqlite3,
lets zarn-video-render log in to a stand-in room through the test host, then
reads the device calls the engine made from the stand-in's journal and the
store's UseDevice rows with sqlite3.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device_room import read_journal, request, run_host  # noqa: E402
from standin_room import prepare_store  # noqa: E402

MIC_1 = {"name": "Mic One", "id": "{0.0.1.00000000}.{aaaa-1111}"}
MIC_2 = {"name": "Mic Two", "id": "{0.0.1.00000000}.{BBBB-2222}"}
STEREO_MIX = {"name": "Stereo Mix (Realtek)", "id": "{0.0.1.00000000}.{cccc-3333}"}
SPK_1 = {"name": "Speakers", "id": "{0.0.0.00000000}.{dddd-4444}"}
SPK_2 = {"name": "Headphones", "id": "{0.0.0.00000000}.{eeee-5555}"}
CAM_FRONT = {"name": "USB Cam Front", "id": "cam-a"}
CAM_WEB = {"name": "HD Webcam", "id": "cam-b"}
ALL = {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1, MIC_2], "speaker": [SPK_1, SPK_2]}

MIC, SPEAKER, CAMERA = "SetAudioDevice(input)", "SetAudioDevice(output)", "SetVideoDevice"

CASES = [
    {
        "name": "preferred names in small letters pick devices further down the lists",
        "devices": ALL, "valid": [],
        "options": {"videoDevices": ["webcam"], "micDevices": ["two"], "speakerDevices": ["head"]},
        "calls": {CAMERA: ["cam-b"], MIC: [MIC_2["id"]], SPEAKER: [SPK_2["id"]]},
        "use": {"camera": ("cam-b", "HD Webcam"), "mic": ("{BBBB-2222}", "Mic Two"),
                "speaker": ("{eeee-5555}", "Headphones")},
    },
    {
        "name": "the valid microphone whose id, in other letter case, is inside the SDK's",
        "devices": ALL, "valid": [("{bbbb-2222}", "mic", "Mic Two", 300)], "options": {},
        "calls": {MIC: [MIC_2["id"]], CAMERA: ["cam-a"]},
        "use": {"mic": ("{BBBB-2222}", "Mic Two")},
    },
    {
        "name": "a stereo mix never is the microphone, even when preferred",
        "devices": {"camera": [CAM_FRONT], "microphone": [STEREO_MIX, MIC_1], "speaker": [SPK_1]},
        "valid": [], "options": {"micDevices": ["stereo"]},
        "calls": {MIC: [MIC_1["id"]]},
        "use": {"mic": ("{aaaa-1111}", "Mic One")},
    },
    {
        "name": "the microphone and camera in use go away: each is chosen again and kept",
        "devices": ALL, "valid": [("{bbbb-2222}", "mic", "Mic Two", 300)], "options": {},
        "timeline": [{"at": 3000, "event": "deviceRemoved", "kind": "microphone", "id": MIC_2["id"]},
                     {"at": 3050, "event": "deviceRemoved", "kind": "camera", "id": "cam-a"}],
        "calls": {MIC: [MIC_2["id"], MIC_1["id"]], CAMERA: ["cam-a", "cam-b"]},
        "use": {"mic": ("{aaaa-1111}", "Mic One"), "camera": ("cam-b", "HD Webcam")},
    },
    {
        "name": "audio off: the speaker change is followed, the microphone change is not",
        "devices": ALL, "valid": [], "options": {}, "push": {"audio": False, "video": False},
        "timeline": [{"at": 300, "event": "deviceRemoved", "kind": "speaker", "id": SPK_1["id"]},
                     {"at": 350, "event": "deviceRemoved", "kind": "microphone", "id": MIC_1["id"]},
                     {"at": 400, "event": "deviceAdded", "kind": "camera", "name": "Cam X", "id": "cam-x"}],
        "calls": {SPEAKER: [SPK_1["id"], SPK_2["id"]], MIC: [], CAMERA: []},
        "use": {"speaker": ("{eeee-5555}", "Headphones")},
    },
    {
        "name": "a change that chooses the device in use again calls nothing",
        "devices": ALL, "valid": [], "options": {},
        "timeline": [{"at": 3000, "event": "deviceAdded", "kind": "microphone", "name": "Mic X", "id": "mic-x"}],
        "calls": {MIC: [MIC_1["id"]]},
        "use": {"mic": ("{aaaa-1111}", "Mic One")},
    },
    {
        "name": "no camera at all: the camera is cleared and switched off",
        "devices": {"camera": [], "microphone": [MIC_1], "speaker": [SPK_1]},
        "valid": [], "options": {},
        "calls": {CAMERA: [None], "EnableCamera": [False]},
        "use": {},
        "acks": ["202|zego open camera failed!"],
    },
]


def run_case(case, root):
    temp, db = prepare_store(root, case["valid"])
    with open(root + "/scenario.json", "w") as f:
        json.dump({"devices": case["devices"], "timeline": case.get("timeline", [])}, f)
    data = {"userId": "1001_pc", "roomId": "77", "users": [{"id": 1001, "type": 1}]}
    data.update(case["options"])

    steps = [
        {"op": "waitFor", "match": {"type": 0}, "timeoutMs": 30000},
        request("s", "rtc", "streamConfig", {"messageType": "streamsOptions",
                                              "rtcPushStream": case.get("push", {"audio": True, "video": True})}),
        {"op": "waitFor", "match": {"json": {"uuid": "s"}}},
        request("r", "rtc", "start", {"type": "zego", "data": data}),
        {"op": "waitFor", "match": {"json": {"uuid": "r"}}},
        # The login handler waits up to 2.5 s for the camera; the changes come after it.
        {"op": "sleep", "ms": 4000},
        request("t", "rtc", "stop", {}),
        {"op": "waitFor", "match": {"json": {"uuid": "t"}}},
        request("x", "window", "exit", {}),
        {"op": "waitExit", "timeoutMs": 15000},
    ]
    with open(root + "/steps.jsonl", "w") as f:
        for step in steps:
            f.write(json.dumps(step) + "\n")

    events = root + "/events.jsonl"
    failure = run_host(root, temp)
    if failure:
        return [failure]
    failures = []
    lines = read_journal(root)
    # Calls of the login and the changes, not those of the stop (which switches
    # microphone, speaker and camera off right before it stops the preview).
    stop = next((i - 3 for i, l in enumerate(lines) if l["kind"] == "call" and l["name"] == "StopPreview"), len(lines))
    for call, expected in case["calls"].items():
        got = [l["args"].get("id", l["args"].get("on")) for l in lines[:stop]
               if l["kind"] == "call" and l["name"] == call]
        if got != expected:
            failures.append("%s: %s, expected %s" % (call, got, expected))

    use = subprocess.run(["sqlite3", "-separator", "|", db, "select type, guid, name from UseDevice"],
                         capture_output=True, text=True).stdout.split("\n")
    kept = {row.split("|")[0]: tuple(row.split("|")[1:]) for row in use if row}
    for kind, expected in case["use"].items():
        if kept.get(kind) != expected:
            failures.append("UseDevice %s: %s, expected %s" % (kind, kept.get(kind), expected))
    if "acks" in case:
        acks = []
        for line in open(events):
            e = json.loads(line)
            info = e.get("json", {}).get("info") if isinstance(e.get("json"), dict) else None
            if isinstance(info, str):
                try:
                    info = json.loads(info)
                except ValueError:
                    info = None
            if isinstance(info, dict) and info.get("messageType") == "VideoAck":
                acks.append("%s|%s" % (info.get("status"), info.get("decription")))
        if acks != case["acks"]:
            failures.append("VideoAck: %s, expected %s" % (acks, case["acks"]))
    return failures


def main():
    failed = 0
    for case in CASES:
        root = tempfile.mkdtemp(prefix="zego-devices-")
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
