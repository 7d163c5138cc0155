#!/usr/bin/env python3
"""The Tern engine's device choice and device changes, through the program and
the stand-in SDK.

Each case prepares the local store (ValidDevice rows, as the detection program
writes them) with Linux's sqlite3, lets zarn-video-render join a stand-in room
through the test host, and reads from the stand-in's journal which devices the
engine selected. A microphone failure the room reports last ("VideoAck" 203)
tells the host script that the engine is done.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin_room import prepare_store, request, run_room  # noqa: E402

MIC_1 = {"name": "Mic One", "id": "{0.0.1.00000000}.{aaaa-1111}"}
MIC_2 = {"name": "Mic Two", "id": "{0.0.1.00000000}.{bbbb-2222}"}
MIC_FLAGGED = {"name": "Mic Three", "id": "{0.0.1.00000000}.{eeee-5555}", "flag": True}
STEREO_MIX = {"name": "Stereo Mix (Realtek)", "id": "{0.0.1.00000000}.{cccc-3333}"}
SPEAKER_1 = {"name": "Speakers", "id": "{0.0.0.00000000}.{dddd-4444}"}
SPEAKER_2 = {"name": "Headphones", "id": "{0.0.0.00000000}.{ffff-6666}"}
CAM_FRONT = {"name": "Front", "id": "cam-a"}
CAM_WEB = {"name": "Web", "id": "cam-b"}

# What each journal call selects: the call's name -> its argument.
SELECTS = {"capture.SelectCamera": "id", "capture.SelectMicrophone": "id", "SetSpeakerDevice": "text"}

CASES = [
    {
        "name": "the last preferred camera name that is connected wins at publishing",
        "devices": {"camera": [CAM_WEB, CAM_FRONT], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "options": {"videoDevices": ["Web", "Front", "Back"]},
        "calls": {"capture.SelectCamera": ["cam-b", "cam-a"]},
    },
    {
        "name": "the stored camera, its id in other letter case",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "valid": [("CAM-B", "camera", "Web", 300)],
        "calls": {"capture.SelectCamera": ["cam-b", "cam-b"]},
    },
    {
        "name": "a stored upper-case microphone GUID inside the endpoint id",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2, MIC_FLAGGED], "speaker": [SPEAKER_1]},
        "valid": [("{BBBB-2222}", "mic", "Mic Two", 300)],
        "calls": {"capture.SelectMicrophone": [MIC_2["id"], MIC_2["id"]]},
    },
    {
        "name": "microphones marked not to use the store: the flagged one once the start says so",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2, MIC_FLAGGED], "speaker": [SPEAKER_1]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300)],
        "options": {"nonuseDetectDevice": "mic"},
        "calls": {"capture.SelectMicrophone": [MIC_2["id"], MIC_FLAGGED["id"]]},
    },
    {
        "name": "a stored stereo mix is passed over",
        "devices": {"camera": [CAM_FRONT], "microphone": [STEREO_MIX, MIC_1], "speaker": [SPEAKER_1]},
        "valid": [("{cccc-3333}", "mic", "Stereo Mix (Realtek)", 300)],
        "calls": {"capture.SelectMicrophone": [STEREO_MIX["id"], STEREO_MIX["id"]]},
    },
    {
        "name": "the current camera unplugged: the next one is selected",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "camera", "id": "cam-a"}],
        "calls": {"capture.SelectCamera": ["cam-a", "cam-a", "cam-b"]},
    },
    {
        "name": "another camera unplugged: nothing is selected",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "camera", "id": "cam-b"}],
        "calls": {"capture.SelectCamera": ["cam-a", "cam-a"]},
    },
    {
        "name": "the current camera unplugged with video off: nothing is selected",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "video": False,
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "camera", "id": "cam-a"}],
        "calls": {"capture.SelectCamera": ["cam-a", ""]},
    },
    {
        "name": "a camera plugged in when there was none is selected",
        "devices": {"camera": [], "microphone": [MIC_1], "speaker": [SPEAKER_1]},
        "timeline": [{"at": 100, "event": "deviceAdded", "kind": "camera", "name": "Web", "id": "cam-b"}],
        "acks": 2,  # the missing camera at publishing, then the end
        "calls": {"capture.SelectCamera": ["", "", "cam-b"]},
    },
    {
        "name": "the current speaker unplugged and plugged in again",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1], "speaker": [SPEAKER_1, SPEAKER_2]},
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "speaker", "id": SPEAKER_1["id"]},
                     {"at": 150, "event": "deviceAdded", "kind": "speaker", "name": "Speakers",
                      "id": SPEAKER_1["id"], "flag": True}],
        "calls": {"SetSpeakerDevice": [SPEAKER_1["id"], SPEAKER_2["id"], SPEAKER_1["id"]]},
    },
    {
        "name": "the current microphone unplugged: the next one is selected",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER_1]},
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "microphone", "id": MIC_1["id"]}],
        "calls": {"capture.SelectMicrophone": [MIC_1["id"], MIC_1["id"], MIC_2["id"]]},
    },
]


def run_case(case, root):
    temp, _ = prepare_store(root, case.get("valid", []))

    timeline = list(case.get("timeline", []))
    timeline.append({"at": 400, "event": "captureEvent", "code": 2010})

    data = {"userId": "1001_pc", "roomId": "77", "users": [{"id": 1001, "type": 1}]}
    data.update(case.get("options", {}))
    steps = [
        {"op": "waitFor", "match": {"type": 0}, "timeoutMs": 30000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        request("s", "rtc", "streamConfig", {"messageType": "streamsOptions",
                                              "rtcPushStream": {"audio": True, "video": case.get("video", True)}}),
        {"op": "waitFor", "match": {"json": {"uuid": "s"}}},
        request("r", "rtc", "start", {"type": "tern", "data": data}),
        {"op": "waitFor", "match": {"json": {"uuid": "r"}}},
    ]
    steps += [{"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 15000}] * case.get("acks", 1)
    steps += [
        request("t", "rtc", "stop", {}),
        {"op": "waitFor", "match": {"json": {"uuid": "t"}}},
        request("x", "window", "exit", {}),
        {"op": "waitExit", "timeoutMs": 15000},
    ]
    failure, lines = run_room(root, temp, {"devices": case["devices"], "timeline": timeline}, steps)
    if failure:
        return [failure]
    failures = []

    for call, expected in case["calls"].items():
        got = [l["args"].get(SELECTS[call]) for l in lines if l["kind"] == "call" and l["name"] == call]
        if got != expected:
            failures.append("%s: %s, expected %s" % (call, got, expected))
    return failures


def main():
    failed = 0
    for case in CASES:
        root = tempfile.mkdtemp(prefix="tern-devices-")
        try:
            failures = run_case(case, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        print(("ok    " if not failures else "FAIL  ") + case["name"], flush=True)
        for f in failures:
            print("      " + f, flush=True)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
