#!/usr/bin/python3
"""Trains the default URL model: a logistic regression over the agent's
fourteen URL features, written as ONNX to model.bin beside this script.

A baseline only: the product's own model replaces it.

Data (public lists that npm packages carry, fetched with `npm pack` into a
temporary folder; nothing else is downloaded):
  phishing: eth-phishing-detect@1.2.0, src/config.json "blacklist"
  benign:   eth-phishing-detect@1.2.0, src/config.json "whitelist", and
            top-sites@1.1.222, top-sites.json "rootDomain"
Each domain becomes the URL "https://<domain>/". Domains that are not plain
lower-case ASCII host names are left out, as are domains on both sides.

Run with Debian's python3-onnx and numpy:  /usr/bin/python3 model/train.py
"""
import json
import math
import os
import re
import subprocess
import sys
import tarfile
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGES = ["eth-phishing-detect@1.2.0", "top-sites@1.1.222"]
SEED = 20261215
HELD_OUT = 0.2
L2 = 1e-3

ABUSED_TLD = {"top", "xyz", "zip", "click", "lol", "monster", "quest", "support", "work",
              "rest", "kim", "cfd", "info", "link", "co", "buzz", "shop", "site"}
BRAND_HOSTS = ["login.microsoftonline.com", "accounts.google.com", "okta.com",
               "microsoft.com", "google.com", "workday.com", "docusign.net",
               "paypal.com", "chase.com"]
KEYWORDS = ["login", "signin", "account", "verify", "secure", "sso", "invoice", "track",
            "billing"]
HOST_RE = re.compile(r"^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
IP_RE = re.compile(r"^[0-9]{1,3}(\.[0-9]{1,3}){3}$")


def fetch(dest):
    """npm pack of each package into dest; returns {name: extracted folder}."""
    out = {}
    for spec in PACKAGES:
        name = spec.split("@")[0]
        tgz = subprocess.run(["npm", "pack", "--silent", spec], cwd=dest, check=True,
                             capture_output=True, text=True).stdout.strip().splitlines()[-1]
        folder = os.path.join(dest, name)
        os.makedirs(folder)
        with tarfile.open(os.path.join(dest, tgz)) as t:
            t.extractall(folder)
        out[name] = os.path.join(folder, "package")
    return out


def load_domains(pkgs):
    with open(os.path.join(pkgs["eth-phishing-detect"], "src", "config.json")) as f:
        cfg = json.load(f)
    with open(os.path.join(pkgs["top-sites"], "top-sites.json")) as f:
        top = json.load(f)
    phish = {d.strip().lower() for d in cfg["blacklist"]}
    benign = {d.strip().lower() for d in cfg["whitelist"]}
    benign |= {e["rootDomain"].strip().lower() for e in top}
    both = phish & benign
    phish, benign = phish - both, benign - both
    keep = lambda s: sorted(d for d in s if HOST_RE.match(d))
    return keep(phish), keep(benign), len(both)


# The agent's features for "https://<host>/" with a plain ASCII host: the
# host is the domain and the escaped path is "/".
def entropy(s):
    if not s:
        return 0.0
    counts = {}
    for ch in s:
        counts[ch] = counts.get(ch, 0) + 1
    h = 0.0
    for c in counts.values():
        p = c / len(s)
        h -= p * math.log2(p)
    return h


def levenshtein(a, b):
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        prev, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            cur = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
            prev = cur
    return row[len(b)]


def features(host):
    u, path = "https://%s/" % host, "/"
    ed = min([10] + [levenshtein(host, b) for b in BRAND_HOSTS])
    digits = sum(ch.isdigit() for ch in host)
    f = [len(u), len(host), len(path), host.count("."), digits,
         np.float32(digits) / np.float32(len(host)),
         "xn--" in host, bool(IP_RE.match(host)), entropy(host), entropy(path),
         any(k in u for k in KEYWORDS), host.rsplit(".", 1)[-1] in ABUSED_TLD, ed, ed <= 3]
    return np.array(f, dtype=np.float32)


def train(x, y):
    """L2-regularised logistic regression by Newton's method on standardised
    features, with balanced class weights; returns (w, b) for raw features."""
    mean, std = x.mean(axis=0), x.std(axis=0)
    std[std == 0] = 1.0
    z = np.hstack([(x - mean) / std, np.ones((len(x), 1))]).astype(np.float64)
    sw = np.where(y == 1, len(y) / (2.0 * y.sum()), len(y) / (2.0 * (len(y) - y.sum())))
    theta = np.zeros(z.shape[1])
    reg = np.full(z.shape[1], L2 * len(y))
    reg[-1] = 0.0  # no penalty on the intercept
    for _ in range(50):
        p = 1.0 / (1.0 + np.exp(-(z @ theta)))
        grad = z.T @ (sw * (p - y)) + reg * theta
        hess = (z * (sw * p * (1 - p))[:, None]).T @ z + np.diag(reg)
        step = np.linalg.solve(hess, grad)
        theta -= step
        if np.abs(step).max() < 1e-10:
            break
    w = theta[:-1] / std
    b = theta[-1] - float((theta[:-1] * mean / std).sum())
    return w.astype(np.float32), np.float32(b)


def export(w, b, path):
    x = helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, 14])
    out = helper.make_tensor_value_info("probability", TensorProto.FLOAT, [1, 1])
    inits = [numpy_helper.from_array(w.reshape(14, 1), "weights"),
             numpy_helper.from_array(np.array([[b]], np.float32), "bias")]
    nodes = [helper.make_node("MatMul", ["features", "weights"], ["logit0"]),
             helper.make_node("Add", ["logit0", "bias"], ["logit"]),
             helper.make_node("Sigmoid", ["logit"], ["probability"])]
    graph = helper.make_graph(nodes, "pelagrin_url_baseline", [x], [out], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="pelagrin model/train.py")
    model.ir_version = 7
    model.doc_string = ("Baseline logistic regression over the 14 URL features; "
                        "replaced by the product's own model.")
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        phish, benign, overlap = load_domains(fetch(tmp))
    hosts = phish + benign
    x = np.stack([features(h) for h in hosts])
    y = np.array([1.0] * len(phish) + [0.0] * len(benign))

    rng = np.random.RandomState(SEED)
    test = np.zeros(len(y), bool)
    for cls in (0.0, 1.0):  # stratified hold-out
        idx = np.flatnonzero(y == cls)
        rng.shuffle(idx)
        test[idx[: int(round(len(idx) * HELD_OUT))]] = True
    w, b = train(x[~test], y[~test])

    def scores(rows):
        return 1.0 / (1.0 + np.exp(-(rows.astype(np.float64) @ w + b)))

    pred = scores(x[test]) >= 0.5
    yt = y[test] == 1
    acc = (pred == yt).mean()
    tpr = (pred & yt).sum() / yt.sum()
    tnr = (~pred & ~yt).sum() / (~yt).sum()
    export(w, b, os.path.join(HERE, "model.bin"))
    print("data: %s" % ", ".join(PACKAGES))
    print("phishing %d, benign %d (overlap dropped %d); held out %d (%.0f%%, stratified, seed %d)"
          % (len(phish), len(benign), overlap, test.sum(), HELD_OUT * 100, SEED))
    print("held-out accuracy %.4f (phishing recall %.4f, benign specificity %.4f, "
          "balanced %.4f)" % (acc, tpr, tnr, (tpr + tnr) / 2))
    print("weights %s bias %r" % (np.array2string(w, precision=4), float(b)))


if __name__ == "__main__":
    sys.exit(main())
