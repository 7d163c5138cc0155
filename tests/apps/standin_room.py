"""zarn-video-render in a stand-in room, run by the test host under Wine: the
pieces the device checks share. The host script, the scenario and the journal
live in one folder; the program's temp folder (store, logs) in its "t" folder.
"""
import json
import os
import subprocess

# The shared constants and small helpers live with the device-room runner.
from device_room import BIN, VALID_DEVICE_SQL, WINE_RUN, request, sql_text, windows_path  # noqa: F401


def prepare_store(root, valid):
    """The program's temp folder with a local store holding the ValidDevice rows
    (guid, type, name, updatetime); returns (temp folder, database path)."""
    temp = os.path.join(root, "t") + "/"
    os.makedirs(temp + "dbFile")
    db = temp + "dbFile/localstore.db"
    rows = ",".join("(%s,%s,%s,%d)" % (sql_text(g), sql_text(t), sql_text(n), u) for g, t, n, u in valid)
    subprocess.run(["sqlite3", db, VALID_DEVICE_SQL + ("INSERT INTO ValidDevice VALUES %s;" % rows if rows else "")],
                   check=True)
    return temp, db


def run_room(root, temp, scenario, steps):
    """Plays the host's steps against the program in the scenario's room;
    returns (the host's exit code, the journal's lines)."""
    with open(root + "/scenario.json", "w") as f:
        json.dump(scenario, f)
    journal = root + "/journal.jsonl"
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
    lines = [json.loads(l) for l in open(journal) if l.strip()] if os.path.exists(journal) else []
    return result.returncode, lines
