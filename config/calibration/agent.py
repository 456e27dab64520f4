"""The built agent on a free loopback port, with its ProgramData and home
folder in a temporary folder, stopped at the end; and the two scoring
routes as the extension calls them."""
import http.client
import json
import os
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Agent:
    """`with Agent(binary, model, policy, refdata) as a:` starts the agent and
    waits until it serves; the log is a.log_path."""

    def __init__(self, binary, model, policy, refdata, env=None):
        self.args = [binary, "-model", model, "-policy", policy, "-refdata-dir", refdata]
        self.env = env or {}
        self.tmp = None
        self.process = None
        self.port = 0

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="pelagrin-calibration-")
        for sub in ("ProgramData", "home"):
            os.makedirs(os.path.join(self.tmp.name, sub))
        self.port = free_port()
        env = dict(os.environ, ProgramData=os.path.join(self.tmp.name, "ProgramData"),
                   HOME=os.path.join(self.tmp.name, "home"), **self.env)
        self.stderr = open(os.path.join(self.tmp.name, "stderr.txt"), "wb")
        self.process = subprocess.Popen(self.args + ["-addr", "127.0.0.1:%d" % self.port],
                                        env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.wait_serving()
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()
        self.tmp.cleanup()

    @property
    def log_path(self):
        return os.path.join(self.tmp.name, "ProgramData", "Pelagrin", "agent.log")

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_serving(self, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise SystemExit("the agent ended with status %d" % self.process.returncode)
            try:
                status, _ = self.request("GET", "/healthz", b"", {})
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise SystemExit("the agent did not serve within %d s" % seconds)

    def request(self, method, path, body, headers, timeout=120):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body, headers)
            answer = conn.getresponse()
            return answer.status, answer.read()
        finally:
            conn.close()

    def score(self, url, signals=None, heur=None):
        """The verdict of "/score" for a page report (None: the URL alone)."""
        req = {"url": url}
        if heur is not None:
            req["heur"] = heur
        if signals is not None:
            req["signals"] = signals
        status, body = self.request("POST", "/score", json.dumps(req).encode(),
                                    {"Content-Type": "application/json"})
        if status != 200:
            raise SystemExit("/score %s: status %d: %r" % (url, status, body[:200]))
        return json.loads(body)

    def score_pdf(self, data, source_url="", filename=""):
        """The verdict of "/score-pdf" for a document's bytes."""
        headers = {"Content-Type": "application/pdf"}
        if source_url:
            headers["X-Source-URL"] = source_url
        if filename:
            headers["X-Source-Filename"] = filename
        status, body = self.request("POST", "/score-pdf", data, headers)
        if status != 200:
            raise SystemExit("/score-pdf %s: status %d: %r" % (filename, status, body[:200]))
        return json.loads(body)
