"""zarn-video-render in a stand-in room, run by the test host under Wine: the
pieces the device checks share. The host script, the scenario and the journal
live in one folder; the program's temp folder (store, logs) in its "t" folder.
"""
import json
import os
import subprocess

# The shared constants and small helpers live with the device-room runner.
from device_room import VALID_DEVICE_SQL, read_journal, request, run_host, sql_text  # noqa: F401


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
    returns (what failed of the host's run, or None; the journal's lines)."""
    with open(root + "/scenario.json", "w") as f:
        json.dump(scenario, f)
    with open(root + "/steps.jsonl", "w") as f:
        for step in steps:
            f.write(json.dumps(step) + "\n")
    failure = run_host(root, temp)
    return failure, ([] if failure else read_journal(root))
