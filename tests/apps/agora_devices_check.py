#!/usr/bin/env python3
"""The Agora engine's device choice, through the program and the stand-in SDK.

Each case prepares the local store (ValidDevice rows, as the detection program
writes them) with Linux's sqlite3, lets zarn-video-render join a stand-in room
through the test host, then reads what the engine asked the SDK from the
stand-in's journal and what it kept in the store's UseDevice table with sqlite3.
A remote user who joins slowly after everything else ends each room: his
"VideoAck" tells the host script that the engine is done.
"""
import sys

import device_room

MIC_1 = {"name": "Mic One", "id": "{0.0.1.00000000}.{aaaa-1111}"}
MIC_2 = {"name": "Mic Two", "id": "{0.0.1.00000000}.{BBBB-2222}"}
STEREO_MIX = {"name": "Stereo Mix (Realtek)", "id": "{0.0.1.00000000}.{cccc-3333}"}
SPEAKER = {"name": "Speakers", "id": "{0.0.0.00000000}.{dddd-4444}"}
CAM_FRONT = {"name": "USB Cam Front", "id": "cam-a"}
CAM_WEB = {"name": "HD Webcam", "id": "cam-b"}

CASES = [
    {
        "name": "a camera keyword beats the stored camera, in any letter case",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER]},
        "valid": [("{usb-cam-a}", "camera", "USB Cam Front", 300)],
        "options": {"videoDevices": ["webcam"]},
        "calls": {"setVideoDevice": ["cam-b"], "setRecordingDevice": []},
        "use": {"camera": ("cam-b", "HD Webcam"), "mic": ("{aaaa-1111}", "Mic One")},
    },
    {
        "name": "the stored camera whose GUID holds the SDK's id",
        "devices": {"camera": [CAM_FRONT, CAM_WEB], "microphone": [MIC_1], "speaker": [SPEAKER]},
        "valid": [("{usb-cam-b}", "camera", "HD Webcam", 300)],
        "options": {},
        "calls": {"setVideoDevice": ["cam-b"]},
        "use": {"camera": ("cam-b", "HD Webcam")},
    },
    {
        "name": "the stored microphone, its GUID in other letter case",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300), ("{aaaa-1111}", "mic", "Mic One", 100)],
        "options": {},
        "calls": {"setRecordingDevice": [MIC_2["id"]], "setRecordingDeviceVolume": [204]},
        "use": {"mic": ("{BBBB-2222}", "Mic Two"), "speaker": ("{dddd-4444}", "Speakers")},
    },
    {
        "name": "nonuseDetectDevice mic: the store is not asked, the volume still set",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300)],
        "options": {"nonuseDetectDevice": "mic"},
        "calls": {"setRecordingDevice": [], "setRecordingDeviceVolume": [204]},
        "use": {"mic": ("{aaaa-1111}", "Mic One")},
    },
    {
        "name": "a stereo mix is never the stored microphone",
        "devices": {"camera": [CAM_FRONT], "microphone": [STEREO_MIX, MIC_1], "speaker": [SPEAKER]},
        "valid": [("{cccc-3333}", "mic", "Stereo Mix (Realtek)", 300)],
        "options": {},
        "calls": {"setRecordingDevice": []},
        "use": {"mic": ("{cccc-3333}", "Stereo Mix (Realtek)")},
    },
    {
        "name": "the microphone in use goes away: the next stored one is chosen and kept",
        "devices": {"camera": [CAM_FRONT], "microphone": [MIC_1, MIC_2], "speaker": [SPEAKER]},
        "valid": [("{bbbb-2222}", "mic", "Mic Two", 300), ("{aaaa-1111}", "mic", "Mic One", 100)],
        "options": {},
        "timeline": [{"at": 100, "event": "deviceRemoved", "kind": "microphone", "id": MIC_2["id"]},
                     {"at": 120, "event": "deviceState", "kind": "camera", "id": "cam-a", "state": 4}],
        "calls": {"setRecordingDevice": [MIC_2["id"], MIC_1["id"]], "setVideoDevice": []},
        "use": {"mic": ("{aaaa-1111}", "Mic One")},
    },
]

def run_case(case, root):
    timeline = list(case.get("timeline", []))
    timeline.append({"at": 400, "event": "userJoined", "uid": 2002, "elapsedMs": 5000})
    scenario = {"devices": case["devices"], "timeline": timeline}
    data = {"userId": "1001_pc", "roomId": "77", "key": "k", "users": [{"id": 1001, "type": 1}]}
    data.update(case["options"])

    failures, lines, kept = device_room.run_room(root, case["valid"], scenario, "rodi", data)
    for call, expected in case["calls"].items():
        got = [l["args"].get("id", l["args"].get("volume")) for l in lines
               if l["kind"] == "call" and l["name"] == call]
        if got != expected:
            failures.append("%s: %s, expected %s" % (call, got, expected))
    return failures + device_room.check_use(case, kept)


def main():
    return device_room.run_cases(CASES, "agora-devices-", run_case)


if __name__ == "__main__":
    sys.exit(main())
