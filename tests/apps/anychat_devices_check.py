#!/usr/bin/env python3
"""The AnyChat engine's device choice, through the program and the stand-in SDK.

Each case prepares the local store (ValidDevice rows, as the detection program
writes them) with Linux's sqlite3, lets zarn-video-render enter a stand-in room
through the test host, then reads what the engine selected from the stand-in's
journal and what it kept in the store's UseDevice table with sqlite3. The SDK
names a device "<index>-<name>". A camera failure scripted after entering ends
each room: its "VideoAck" tells the host script that the engine is done.
"""
import sys

import device_room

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

def run_case(case, root):
    scenario = {"devices": case["devices"], "login": {"uid": 1001}, "media": {"fps": 5, "frameMs": 40},
                "timeline": [{"at": 300, "event": "cameraFailed"}]}
    data = {"userId": "1001_pc", "roomId": 77, "users": [{"id": 1001, "type": 1}]}
    data.update(case["options"])

    failures, lines, kept = device_room.run_room(root, case["valid"], scenario, "acrtc", data)
    for call, expected in case["calls"].items():
        got = [l["args"].get("text") for l in lines if l["kind"] == "call" and l["name"] == call]
        if got != expected:
            failures.append("%s: %s, expected %s" % (call, got, expected))
    return failures + device_room.check_use(case, kept)


def main():
    return device_room.run_cases(CASES, "anychat-devices-", run_case)


if __name__ == "__main__":
    sys.exit(main())
