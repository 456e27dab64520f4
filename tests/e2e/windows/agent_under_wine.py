#!/usr/bin/env python3
"""The Windows agent end to end, under wine: started on a free loopback port
in the test prefix, it answers /healthz, scores pages with the shipped model
through onnxruntime.dll, delivers a /siem/event to a webhook on loopback, and
stops on its console's Ctrl-C (wine hands the process's SIGINT to its console
control handler) within the README's bound: the 15 seconds for running
requests and 2 more.

    agent_under_wine.py WINE PREFIX AGENT_EXE

The agent's machine and user folders are the prefix's own (wine sets
ProgramData and USERPROFILE itself); scripts/windows.sh makes the prefix
afresh for each run. Everything it starts ends with it.
"""
import http.client
import http.server
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# A guard against a hang, not a claim on speed (wine's first start of a
# program in a fresh prefix is slow on a loaded machine).
PATIENCE_S = 120
# The README's stop bound: running requests get 15 s, then 2 s more.
STOP_BOUND_S = 17

WINE, PREFIX, AGENT = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method, path, body=None, timeout=PATIENCE_S):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        headers = {"Connection": "close"}
        if body is not None:
            headers["Content-Type"] = "application/json"
        conn.request(method, path, body=body, headers=headers)
        answer = conn.getresponse()
        return answer.status, answer.read().decode("utf-8")
    finally:
        conn.close()


class Webhook:
    """A SIEM webhook on loopback that records what it is sent."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        hook = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                n = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(n).decode("utf-8")
                with hook.lock:
                    hook.requests.append((self.path, body))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def sent(self):
        with self.lock:
            return list(self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class AgentUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.out = tempfile.TemporaryFile()
        cls.err = tempfile.TemporaryFile()
        env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all")
        # Files, not pipes, for its output: wine's own processes, started
        # with the agent, outlive it and would hold a pipe open.
        cls.agent = subprocess.Popen(
            [WINE, AGENT, "-addr", f"127.0.0.1:{cls.port}"],
            cwd=os.path.dirname(AGENT), env=env, stdin=subprocess.DEVNULL,
            stdout=cls.out, stderr=cls.err, start_new_session=True)
        deadline = time.monotonic() + PATIENCE_S
        while True:
            try:
                if request(cls.port, "GET", "/healthz", timeout=5)[0] == 200:
                    break
            except OSError:
                pass
            if cls.agent.poll() is not None or time.monotonic() > deadline:
                cls.tearDownClass()
                raise AssertionError("the agent did not come up:\n" + cls.stderr_text())
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        if cls.agent.poll() is None:
            os.killpg(cls.agent.pid, signal.SIGKILL)
            cls.agent.wait()

    @classmethod
    def stderr_text(cls):
        cls.err.seek(0)
        return cls.err.read().decode("utf-8", "replace")

    def log_lines(self):
        """The console copy of the log, without the dates."""
        lines = []
        for line in self.stderr_text().splitlines():
            line = line.rstrip("\r")
            if len(line) > 20 and line[4] == "/" and line[13] == ":":
                lines.append(line[20:])
        return lines

    def test_1_health(self):
        self.assertEqual(request(self.port, "GET", "/healthz"), (200, "ok"))

    def test_2_score_with_the_shipped_model(self):
        cases = [
            ("https://en.wikipedia.org/wiki/Phishing", {"ALLOW"}),
            ("https://github.com/libuv/libuv", {"ALLOW"}),
            ("https://xn--mytherwallet-oub.com/", {"WARN", "BLOCK"}),
            ("https://paxful-com-login.oauth-deriv-binary.website/", {"WARN", "BLOCK"}),
        ]
        for url, decisions in cases:
            with self.subTest(url=url):
                status, body = request(self.port, "POST", "/score", json.dumps({"url": url}))
                self.assertEqual(status, 200, body)
                verdict = json.loads(body)
                self.assertEqual(list(verdict),
                                 ["url", "p_phish", "heur", "final", "decision", "took_ms"])
                self.assertEqual(verdict["url"], url)
                self.assertIn(verdict["decision"], decisions, body)
                self.assertTrue(0 <= verdict["p_phish"] <= 1, body)

    def test_3_pdf_scoring_is_not_mounted(self):
        self.assertEqual(request(self.port, "POST", "/score-pdf", "%PDF-1.4")[0], 404)
        self.assertIn("WARNING: PDF scoring not available: this build has no PDF side",
                      self.log_lines())

    def test_4_siem_event_reaches_the_webhook(self):
        hook = Webhook()
        try:
            config = {"webhookUrl": f"http://127.0.0.1:{hook.port}/hook"}
            self.assertEqual(request(self.port, "POST", "/siem/config", json.dumps(config)),
                             (200, '{"status":"ok"}\n'))
            event = {"event": "block", "type": "phish", "url": "https://a.example/login"}
            self.assertEqual(request(self.port, "POST", "/siem/event", json.dumps(event)),
                             (200, '{"status":"ok"}\n'))
            sent = hook.sent()
            self.assertEqual(len(sent), 1, sent)
            path, body = sent[0]
            self.assertEqual(path, "/hook")
            delivered = json.loads(body)
            self.assertEqual(len(delivered), 1, body)
            self.assertEqual(delivered[0]["event"], "block")
            self.assertEqual(delivered[0]["eventType"], "phish")
            self.assertEqual(delivered[0]["url"], "https://a.example/login")
            self.assertNotIn("type", delivered[0])
        finally:
            hook.close()

    def test_5_console_ctrl_c_stops_within_the_bound(self):
        begun = time.monotonic()
        self.agent.send_signal(signal.SIGINT)
        try:
            status = self.agent.wait(timeout=STOP_BOUND_S)
        except subprocess.TimeoutExpired:
            self.fail(f"still running {STOP_BOUND_S} s after Ctrl-C:\n" + self.stderr_text())
        took = time.monotonic() - begun
        self.assertEqual(status, 0, self.stderr_text())
        lines = self.log_lines()
        self.assertIn("[shutdown] signal received, shutting down", lines)
        self.assertEqual(lines[-1], "[shutdown] complete", self.stderr_text())
        print(f"stopped {took:.1f} s after Ctrl-C")


if __name__ == "__main__":
    if AGENT is None:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
