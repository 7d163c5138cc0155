#!/usr/bin/env python3
"""A loopback stand-in of the object-storage service, for the storage module
and the speed test of zarn-system-detect.

It speaks the service's REST protocol, path-style (/<bucket>/<key>): PUT, GET
and DELETE of objects, multipart upload (POST ?uploads, PUT
?partNumber=&uploadId=, POST ?uploadId=), and checks every request's signature

    Authorization: OSS <key id>:base64(HMAC-SHA1(secret, VERB\\nContent-MD5\\n
                   Content-Type\\nDate\\n/<bucket>/<key>[?sub-resources]))

and the Content-MD5 of bodies that carry one. A wrong key or signature gets
403 SignatureDoesNotMatch. "DownLoad.txt" is there from the start.

Cues: the n-th upload (its initiation or single PUT) and the n-th download of
"DownLoad.txt" take plan[n-1] of the plan given to the server: "ok", "slow"
(answer after SLOW_SECONDS), "500" or "403"; a download_plan, when given,
cues the downloads instead, and also knows "trickle" (the answer's body comes
at TRICKLE_BYTES_PER_SECOND, until the client or the server goes). The n-th
DELETE takes delete_plan[n-1] ("ok" or "slow"). Every request is recorded.

As a wrapper:
    storage_server.py [--plan ok,slow,500] -- command [args...]
runs the command with ZARN_STORAGE_ENDPOINT=http://127.0.0.1:<port> (and the
key id, secret and bucket in ZARN_STORAGE_KEY_ID, ZARN_STORAGE_SECRET,
ZARN_STORAGE_BUCKET) and exits with its status.
"""
import base64
import hashlib
import hmac
import http.server
import os
import subprocess
import sys
import threading
import time
import urllib.parse

KEY_ID = "zarn-test-key"
SECRET = "zarn-test-secret-0123456789"
BUCKET = "qx-study-media"
DOWNLOAD_OBJECT = "DownLoad.txt"
DOWNLOAD_SIZE = 300000
SLOW_SECONDS = 5.5
TRICKLE_BYTES_PER_SECOND = 1000
SUB_RESOURCES = {"uploads", "uploadId", "partNumber"}


def error_xml(code, message):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code><Message>%s</Message>"
            "<RequestId>zarn-%d</RequestId></Error>" % (code, message, int(time.time() * 1000))).encode()


class StorageServer:
    def __init__(self, plan=("ok",), key_id=KEY_ID, secret=SECRET, download_plan=None, delete_plan=()):
        self.plan = list(plan)
        self.download_plan = list(plan if download_plan is None else download_plan)
        self.delete_plan = list(delete_plan)
        self.stopping = threading.Event()
        self.key_id = key_id
        self.secret = secret
        self.objects = {DOWNLOAD_OBJECT: bytes((i * 7) % 251 for i in range(DOWNLOAD_SIZE))}
        self.uploads = {}  # upload id -> {key, parts, cue}
        self.requests = []  # (verb, path, status)
        self.lock = threading.Lock()
        self.upload_round = 0
        self.download_round = 0
        self.delete_round = 0
        self.next_id = 1
        self.httpd = None
        self.thread = None

    @property
    def endpoint(self):
        return "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.handle(self, "GET")

            def do_PUT(self):
                server.handle(self, "PUT")

            def do_POST(self):
                server.handle(self, "POST")

            def do_DELETE(self):
                server.handle(self, "DELETE")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None

    def cue(self, kind):
        with self.lock:
            if kind == "upload":
                self.upload_round += 1
                n, plan = self.upload_round, self.plan
            elif kind == "download":
                self.download_round += 1
                n, plan = self.download_round, self.download_plan
            else:
                self.delete_round += 1
                n, plan = self.delete_round, self.delete_plan
        return plan[n - 1] if n - 1 < len(plan) else "ok"

    def signature_ok(self, verb, headers, path, query, body):
        auth = headers.get("Authorization", "")
        if not auth.startswith("OSS ") or ":" not in auth:
            return False
        key_id, signature = auth[4:].rsplit(":", 1)
        sub = sorted((k, v) for k, v in query if k in SUB_RESOURCES)
        resource = path + ("?" + "&".join(k + ("=" + v if v else "") for k, v in sub) if sub else "")
        text = "\n".join([verb, headers.get("Content-MD5", ""), headers.get("Content-Type", ""),
                          headers.get("Date", ""), resource])
        want = base64.b64encode(hmac.new(self.secret.encode(), text.encode(), hashlib.sha1).digest()).decode()
        return key_id == self.key_id and hmac.compare_digest(want, signature)

    def handle(self, req, verb):
        parsed = urllib.parse.urlsplit(req.path)
        path = urllib.parse.unquote(parsed.path)
        query = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        q = dict(query)
        length = int(req.headers.get("Content-Length", "0") or 0)
        body = req.rfile.read(length) if length else b""
        status, data, extra = self.answer(req, verb, path, query, q, body)
        trickle = extra.pop("x-zarn-trickle", None)
        with self.lock:
            self.requests.append((verb, req.path, status))
        try:
            req.send_response(status)
            for k, v in extra.items():
                req.send_header(k, v)
            req.send_header("Content-Length", str(len(data)))
            req.send_header("x-oss-request-id", "zarn-req")
            req.end_headers()
            if trickle:
                self.trickle(req, data)
            else:
                req.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (a time limit or its exit)

    def trickle(self, req, data):
        step = max(1, TRICKLE_BYTES_PER_SECOND // 10)
        for at in range(0, len(data), step):
            if self.stopping.is_set():
                return
            req.wfile.write(data[at:at + step])
            req.wfile.flush()
            time.sleep(0.1)

    def answer(self, req, verb, path, query, q, body):
        if not self.signature_ok(verb, req.headers, path, query, body):
            return 403, error_xml("SignatureDoesNotMatch", "The request signature we calculated does not match"), {}
        md5 = req.headers.get("Content-MD5")
        if md5 and base64.b64encode(hashlib.md5(body).digest()).decode() != md5:
            return 400, error_xml("InvalidDigest", "Content-MD5 does not match the body"), {}
        parts = path.split("/", 2)
        if len(parts) < 3 or parts[1] != BUCKET:
            return 404, error_xml("NoSuchBucket", "no such bucket"), {}
        key = parts[2]
        cue = "ok"
        if verb == "POST" and "uploads" in q or verb == "PUT" and not q:
            cue = self.cue("upload")
        elif verb == "GET" and key == DOWNLOAD_OBJECT:
            cue = self.cue("download")
        elif verb == "DELETE":
            cue = self.cue("delete")
        elif "uploadId" in q and q["uploadId"] in self.uploads:
            # A slow upload is slow once, at its start.
            cue = self.uploads[q["uploadId"]]["cue"].replace("slow", "ok")
        if cue == "slow":
            self.stopping.wait(SLOW_SECONDS)
        elif cue == "500":
            return 500, error_xml("InternalError", "cued failure"), {}
        elif cue == "403":
            return 403, error_xml("AccessDenied", "cued refusal"), {}
        with self.lock:
            if verb == "POST" and "uploads" in q:
                upload_id = "up%d" % self.next_id
                self.next_id += 1
                self.uploads[upload_id] = {"key": key, "parts": {}, "cue": cue}
                return 200, ("<InitiateMultipartUploadResult><Bucket>%s</Bucket><Key>%s</Key><UploadId>%s"
                             "</UploadId></InitiateMultipartUploadResult>" % (BUCKET, key, upload_id)).encode(), {}
            if verb == "PUT" and "partNumber" in q:
                upload = self.uploads.get(q.get("uploadId"))
                if not upload:
                    return 404, error_xml("NoSuchUpload", "no such upload"), {}
                etag = '"%s"' % hashlib.md5(body).hexdigest().upper()
                upload["parts"][int(q["partNumber"])] = (etag, body)
                return 200, b"", {"ETag": etag}
            if verb == "POST" and "uploadId" in q:
                upload = self.uploads.pop(q["uploadId"], None)
                if not upload:
                    return 404, error_xml("NoSuchUpload", "no such upload"), {}
                data = b""
                for n in sorted(upload["parts"]):
                    etag, part = upload["parts"][n]
                    if etag not in body.decode():
                        return 400, error_xml("InvalidPart", "part %d not listed" % n), {}
                    data += part
                self.objects[key] = data
                return 200, b"<CompleteMultipartUploadResult/>", {}
            if verb == "PUT":
                self.objects[key] = body
                return 200, b"", {"ETag": '"%s"' % hashlib.md5(body).hexdigest().upper()}
            if verb == "GET":
                if key not in self.objects:
                    return 404, error_xml("NoSuchKey", "no such key"), {}
                extra = {"Content-Type": "application/octet-stream"}
                if cue == "trickle":
                    extra["x-zarn-trickle"] = "1"
                return 200, self.objects[key], extra
            if verb == "DELETE":
                self.objects.pop(key, None)
                return 204, b"", {}
        return 400, error_xml("InvalidRequest", "unknown request"), {}


def main():
    args = sys.argv[1:]
    plan = ["ok"]
    if "--plan" in args:
        i = args.index("--plan")
        plan = args[i + 1].split(",")
        del args[i:i + 2]
    if args and args[0] == "--":
        args = args[1:]
    with StorageServer(plan) as server:
        env = dict(os.environ, ZARN_STORAGE_ENDPOINT=server.endpoint, ZARN_STORAGE_KEY_ID=KEY_ID,
                   ZARN_STORAGE_SECRET=SECRET, ZARN_STORAGE_BUCKET=BUCKET)
        rc = subprocess.call(args, env=env)
    sys.exit(rc)


if __name__ == "__main__":
    main()
