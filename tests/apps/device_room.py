"""One stand-in room of zarn-video-render for the device-choice checks.

The local store is prepared with Linux's sqlite3 (ValidDevice rows, as the
detection program writes them), the program is driven through the test host
with the given scenario, and what came back is read: the stand-in's journal and
the store's UseDevice table. The host script waits for one notification after
the start (the scenario scripts it) as the sign that the engine is done.
"""
import json
import os
import shutil
import subprocess
import tempfile

BIN = os.environ["ZARN_BIN"]
WINE_RUN = os.environ["ZARN_WINE_RUN"]

VALID_DEVICE_SQL = ("CREATE TABLE IF NOT EXISTS ValidDevice(guid TEXT PRIMARY KEY NOT NULL,type TEXT NOT NULL,"
                    "name TEXT NOT NULL,updatetime INTEGER);")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def sql_text(text):
    return "'" + text.replace("'", "''") + "'"


def request(uuid, module, action, info):
    return {"op": "send", "from": "zarn-webapp", "to": "zarn-video-render",
            "json": {"version": "1.0.0", "type": 1, "uuid": uuid, "module": module, "action": action, "info": info}}


def run_room(root, valid, scenario, engine, data):
    """Returns (failures, journal lines, {UseDevice type: (guid, name)})."""
    temp = os.path.join(root, "t") + "/"
    os.makedirs(temp + "dbFile")
    db = temp + "dbFile/localstore.db"
    rows = ",".join("(%s,%s,%s,%d)" % (sql_text(g), sql_text(t), sql_text(n), u) for g, t, n, u in valid)
    subprocess.run(["sqlite3", db, VALID_DEVICE_SQL + ("INSERT INTO ValidDevice VALUES %s;" % rows if rows else "")],
                   check=True)
    with open(root + "/scenario.json", "w") as f:
        json.dump(scenario, f)

    steps = [
        {"op": "waitFor", "match": {"type": 0}, "timeoutMs": 30000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 10000},
        request("s", "rtc", "streamConfig", {"messageType": "streamsOptions",
                                              "rtcPushStream": {"audio": True, "video": True}}),
        {"op": "waitFor", "match": {"json": {"uuid": "s"}}},
        request("r", "rtc", "start", {"type": engine, "data": data}),
        {"op": "waitFor", "match": {"json": {"uuid": "r"}}},
        # The scripted notification: every device step before it is done.
        {"op": "waitFor", "match": {"json": {"type": 3}}, "timeoutMs": 15000},
        request("t", "rtc", "stop", {}),
        {"op": "waitFor", "match": {"json": {"uuid": "t"}}},
        request("x", "window", "exit", {}),
        {"op": "waitExit", "timeoutMs": 15000},
    ]
    with open(root + "/steps.jsonl", "w") as f:
        for step in steps:
            f.write(json.dumps(step) + "\n")

    failure = run_host(root, temp)
    if failure:
        return [failure], [], {}
    lines = read_journal(root)
    use = subprocess.run(["sqlite3", "-separator", "|", db, "select type, guid, name from UseDevice"],
                         capture_output=True, text=True, check=True).stdout.split("\n")
    kept = {row.split("|")[0]: tuple(row.split("|")[1:]) for row in use if row}
    return [], lines, kept


def run_host(root, temp, timeout=90):
    """Plays root/steps.jsonl against the program in the room of
    root/scenario.json (events in root/events.jsonl, the stand-in's journal in
    root/journal.jsonl). None when the host's script ran to its end; else what
    failed, with the host's exit code, its output and its error events."""
    cmd = [WINE_RUN, BIN + "/zarn-testhost.exe", "--worker", windows_path(BIN + "/zarn-video-render.exe"),
           "--script", windows_path(root + "/steps.jsonl"), "--out", windows_path(root + "/events.jsonl"),
           "--env", "zarn-device-id=devices-check", "--env", "zarn-temp-dir=" + windows_path(temp),
           "--env", "zarn-current-dir=" + windows_path(BIN),
           "--env", "ZARN_STANDIN_SCENARIO=" + windows_path(root + "/scenario.json"),
           "--env", "ZARN_STANDIN_JOURNAL=" + windows_path(root + "/journal.jsonl")]
    try:
        result = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                timeout=timeout)
    except subprocess.TimeoutExpired as e:
        return "the test host did not end within %d s; its output: %s" % (timeout, tail(e.stdout, e.stderr))
    if result.returncode == 0:
        return None
    errors = []
    if os.path.exists(root + "/events.jsonl"):
        errors = [l.strip() for l in open(root + "/events.jsonl", errors="replace") if '"event":"error"' in l]
    return ("the test host ended with exit code %d (Wine passes on the low byte of a Windows code); "
            "its error events: %s; its output: %s" % (result.returncode, errors or "none",
                                                      tail(result.stdout, result.stderr)))


def tail(*outputs, limit=2000):
    text = "".join(o.decode(errors="replace") if isinstance(o, bytes) else (o or "") for o in outputs).strip()
    return repr(text[-limit:]) if text else "none"


def read_journal(root):
    """The stand-in's journal lines (none when it wrote no journal)."""
    journal = root + "/journal.jsonl"
    return [json.loads(l) for l in open(journal) if l.strip()] if os.path.exists(journal) else []


def check_use(case, kept):
    return ["UseDevice %s: %s, expected %s" % (kind, kept.get(kind), expected)
            for kind, expected in case["use"].items() if kept.get(kind) != expected]


def run_cases(cases, prefix, run_case):
    """Runs each case in a folder of its own; the exit code."""
    failed = 0
    for case in cases:
        root = tempfile.mkdtemp(prefix=prefix)
        try:
            failures = run_case(case, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        print(("ok    " if not failures else "FAIL  ") + case["name"])
        for f in failures:
            print("      " + f)
        failed += bool(failures)
    return 1 if failed else 0
