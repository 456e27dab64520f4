#!/usr/bin/python3
"""Scores the validation and test parts of train.py's data through a built
agent, with the shipped model.bin and config/policy.json, and prints the
figures of README.md: for each part, how many URLs of each group answer
WARN or BLOCK on "/score" without a page report.

It also holds train.py's arithmetic against the agent's: every probability
that the agent answers must be the one that train.py's features and weights
give (to float32 precision), and the decisions must agree.

The agent runs on a free loopback port with its ProgramData and home folder
in a temporary folder, and is stopped at the end.

Run:  /usr/bin/python3 model/check_agent.py build/release/src/agent/pelagrin-agent
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import onnx
from onnx import numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train  # noqa: E402

# Largest difference allowed between the agent's probability (float32
# arithmetic in the runtime) and train.py's (float64).
TOLERANCE = 1e-5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def score(port, url):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("POST", "/score", json.dumps({"url": url}),
                     {"Content-Type": "application/json"})
        answer = conn.getresponse()
        body = answer.read()
        if answer.status != 200:
            raise SystemExit("/score %s: status %d: %s" % (url, answer.status, body))
        return json.loads(body)
    finally:
        conn.close()


def wait_serving(port, agent, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if agent.poll() is not None:
            raise SystemExit("the agent ended with status %d" % agent.returncode)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            conn.request("GET", "/healthz")
            if conn.getresponse().status == 200:
                return
        except OSError:
            time.sleep(0.1)
        finally:
            conn.close()
    raise SystemExit("the agent did not serve within %d s" % seconds)


def main(argv):
    if len(argv) != 2:
        raise SystemExit("usage: check_agent.py AGENT_BINARY")
    binary = os.path.abspath(argv[1])
    graph = onnx.load(os.path.join(train.HERE, "model.bin")).graph
    inits = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    w, b = inits["weights"].reshape(14), inits["bias"].reshape(())
    policy = train.load_policy()

    with tempfile.TemporaryDirectory() as tmp:
        examples, _, _ = train.load_examples(tmp)
        for sub in ("ProgramData", "home"):
            os.makedirs(os.path.join(tmp, sub))
        port = free_port()
        env = dict(os.environ, ProgramData=os.path.join(tmp, "ProgramData"),
                   HOME=os.path.join(tmp, "home"))
        agent = subprocess.Popen(
            [binary, "-model", os.path.join(train.HERE, "model.bin"),
             "-policy", os.path.join(train.ROOT, "config", "policy.json"),
             "-addr", "127.0.0.1:%d" % port],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_serving(port, agent)
            worst, disagree = 0.0, []
            for part in ("validation", "test"):
                rows = [e for e in examples if e.part == part]
                mine = train.probabilities(rows, w, b)
                answers = [score(port, e.url) for e in rows]
                for e, p, a in zip(rows, mine, answers):
                    worst = max(worst, abs(a["p_phish"] - p))
                    if train.decision(p, policy) != a["decision"]:
                        disagree.append((e.url, p, a["p_phish"], a["decision"]))
                groups = train.figures(rows, [a["decision"] for a in answers])
                for group, (n, flagged) in groups.items():
                    print("%s %s: %d of %d answer WARN or BLOCK (%.2f%%)"
                          % (part, group, flagged, n, 100.0 * flagged / max(n, 1)))
        finally:
            agent.send_signal(signal.SIGTERM)
            agent.wait(timeout=30)
    print("largest difference of p_phish from train.py's: %.3g" % worst)
    for url, p, theirs, d in disagree:
        print("decision differs: %s train.py p=%r agent p=%r %s" % (url, p, theirs, d))
    if worst > TOLERANCE or disagree:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
