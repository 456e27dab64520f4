#!/usr/bin/python3
"""Trains the default URL model: a logistic regression over the agent's
fourteen URL features, written as ONNX to model.bin beside this script.

A baseline only: the product's own model replaces it.

Data: two public lists that npm packages carry (fetched with `npm pack` into
a temporary folder; nothing else is downloaded) and the files of data/ that
make_data.py wrote from this machine's Debian package index and copyright
files:
  phishing: eth-phishing-detect@1.2.0, src/config.json "blacklist"
  benign:   eth-phishing-detect@1.2.0, src/config.json "whitelist";
            top-sites@1.1.222, top-sites.json "rootDomain";
            data/benign_urls.txt, project homepages and upstream source URLs
A listed domain becomes the URL "https://<domain>/". Domains that are not
plain lower-case ASCII host names are left out, as are domains on both lists
and pages whose host is on the phishing list.

The lists hold bare domains, so nothing in the phishing data says what a
phishing path looks like. Every feature that reads more than the host (the
URL's length, the path's length, the digits of the URL, the path's entropy,
the keywords of the URL) keeps a weight of 0: a path neither raises nor
lowers the probability, and the model judges the host alone. The same holds
for the two brand-distance features: the phishing list has next to no
look-alikes of the nine brand hosts while the benign lists hold the brands
themselves, so a fitted weight would read "near a brand" as benign. And the
lists write their domains without "www.", so the fit reads every host
without a leading "www." label (the figures read the URLs as they are).

Split by registrable domain (from data/): every URL of one registrable
domain falls in the same part, chosen by a hash of the domain: 60% train,
20% validation, 20% test. The fit sees the training part only. The intercept
is then moved so that, with the shipped policy (config/policy.json, start
score 30 for a request without a page report), at most VALIDATION_FP of the
validation part's pages of data/benign_urls.txt answer WARN or BLOCK (the
host decides, so the pages without a path count as well); the test part
gives the figures of README.md, which check_agent.py takes from the agent.

Run with Debian's python3-onnx and numpy:  /usr/bin/python3 model/train.py
"""
import json
import math
import os
import re
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from split import (DATA, HOST_RE, PACKAGES, SEED, fetch, load_domains,  # noqa: E402,F401
                   part_of, read_rows)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
L2 = 1e-3
# Share of the validation part's benign pages allowed to warn: half the 1%
# that the test part must keep to, for the sampling error of a few hundred
# domains.
VALIDATION_FP = 0.005
# The heuristic score of a request that brings none ("/score" reads 0 as 30).
START_HEUR = 30

# The features the fit may weigh (host length and dots, digit share,
# punycode, dotted quad, host entropy, abused TLD); the others keep 0.
FITTED = [1, 3, 5, 6, 7, 8, 11]
FEATURE_NAMES = ["url_len", "host_len", "path_len", "host_dots", "url_digits",
                 "host_digit_ratio", "punycode", "dotted_quad", "host_entropy",
                 "path_entropy", "keyword", "abused_tld", "brand_distance", "brand_near"]

ABUSED_TLD = {"top", "xyz", "zip", "click", "lol", "monster", "quest", "support", "work",
              "rest", "kim", "cfd", "info", "link", "co", "buzz", "shop", "site"}
BRAND_HOSTS = ["login.microsoftonline.com", "accounts.google.com", "okta.com",
               "microsoft.com", "google.com", "workday.com", "docusign.net",
               "paypal.com", "chase.com"]
KEYWORDS = ["login", "signin", "account", "verify", "secure", "sso", "invoice", "track",
            "billing"]
IP_RE = re.compile(r"^[0-9]{1,3}(\.[0-9]{1,3}){3}$")
# The URLs whose features this script computes as the agent does: http or
# https, an ASCII host name, an optional numeric port, a path of characters
# that the URL parser keeps as written, then an optional query or fragment
# of printable ASCII. Percent signs must start valid escapes (checked apart).
URL_RE = re.compile(r"^https?://(?P<host>[A-Za-z0-9.-]+)(?::[0-9]+)?"
                    r"(?P<path>/[A-Za-z0-9\-._~!$&'()*+,;=:@%/]*)?"
                    r"(?P<rest>[?#][!-~]*)?$")
BAD_ESCAPE_RE = re.compile(r"%(?![0-9A-Fa-f]{2})")


def normalize(u):
    """urlmodel::normalizeURL: trims white space and undoes defanged dots."""
    s = u.strip()
    for fang in ("[.]", "(.)", "{.}"):
        s = s.replace(fang, ".")
    return s


def plain_url(u):
    """Whether u is a URL of the form whose features this script computes
    exactly as the agent does (see URL_RE)."""
    m = URL_RE.match(u)
    return bool(m and normalize(u) == u and not BAD_ESCAPE_RE.search(u)
                and HOST_RE.match(m.group("host").lower()))


def split_url(u):
    """(host lower-cased, escaped path) of a plain URL: the path as written,
    up to the query or fragment."""
    m = URL_RE.match(u)
    return m.group("host").lower(), m.group("path") or ""


def log2_go(x):
    """log2 as the agent computes it (exact for powers of two)."""
    frac, exp = math.frexp(x)
    if frac == 0.5:
        return float(exp - 1)
    return math.log(frac) * (1 / math.log(2)) + exp


def entropy(s):
    """Shannon entropy of an ASCII text, summed in code-point order."""
    if not s:
        return 0.0
    counts = {}
    for ch in s:
        counts[ch] = counts.get(ch, 0) + 1
    h = 0.0
    for ch in sorted(counts):
        p = counts[ch] / len(s)
        h -= p * log2_go(p)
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


def features(u):
    """urlmodel::Featurize of a plain URL, as float32."""
    host, path = split_url(u)
    ed = min([10] + [levenshtein(host, b) for b in BRAND_HOSTS])
    digits = sum(ch.isdigit() for ch in host)
    tld = host.rsplit(".", 1)[-1] if "." in host else ""
    f = [len(u), len(host), len(path), host.count("."), sum(ch.isdigit() for ch in u),
         np.float32(digits) / np.float32(len(host)),
         "xn--" in host, bool(IP_RE.match(host)), entropy(host), entropy(path),
         any(k in u.lower() for k in KEYWORDS), tld in ABUSED_TLD, ed, ed <= 3]
    return np.array(f, dtype=np.float32)


def check_features():
    """Holds features() against the agent's reference table (the URLs of it
    that are plain); stops on the first difference."""
    path = os.path.join(ROOT, "testdata", "urlmodel", "features_expected.tsv")
    checked = 0
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.rstrip("\n").split("\t")
            url = bytes.fromhex(cols[1]).decode("utf-8", "replace")
            if not plain_url(url):
                continue
            want = np.array([float(v) for v in cols[2:]], dtype=np.float32)
            if not np.array_equal(features(url), want):
                raise SystemExit("features of %s: %s, the agent's %s" % (url, features(url), want))
            checked += 1
    return checked


def without_www(u):
    """The URL whose host lacks its leading "www." label, for the fit."""
    host, path = split_url(u)
    if host.startswith("www.") and host.count(".") >= 2:
        return "https://%s%s" % (host[4:], path or "/")
    return u


class Example:
    """One URL: label 1 phishing, 0 benign; source "phishing", "list",
    "homepage" or "copyright"; its features as the agent computes them (x)
    and as the fit reads them (fit_x)."""
    __slots__ = ("url", "label", "source", "domain", "part", "x", "fit_x")

    def __init__(self, url, label, source, domain):
        self.url, self.label, self.source, self.domain = url, label, source, domain
        self.part = part_of(domain)
        self.x = features(url)
        self.fit_x = features(without_www(url))

    def has_path(self):
        return split_url(self.url)[1] not in ("", "/")


def load_examples(tmp):
    """Every example, in a fixed order, and the counts of what was left out."""
    phish, benign, overlap = load_domains(fetch(tmp))
    registrable = {host: reg for host, reg in read_rows("list_domains.txt")}
    out = [Example("https://%s/" % h, 1, "phishing", registrable.get(h, h)) for h in phish]
    out += [Example("https://%s/" % h, 0, "list", registrable.get(h, h)) for h in benign]
    phish_hosts = set(phish)
    dropped = 0
    for source, domain, url in read_rows("benign_urls.txt"):
        if not plain_url(url):
            raise SystemExit("data/benign_urls.txt: not a plain URL: %s" % url)
        if split_url(url)[0] in phish_hosts:
            dropped += 1
            continue
        out.append(Example(url, 0, source, domain))
    return out, overlap, dropped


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
    return w, b


def warn_probability(policy):
    """The least probability at which a request without a page report (heur
    START_HEUR) answers WARN: START_HEUR + round(p * boost) >= warn, with
    halves rounded up."""
    boost, warn = policy["ml"]["ml_boost_max"], policy["thresholds"]["warn"]
    return (warn - START_HEUR - 0.5) / boost


def decision(p, policy):
    """The agent's decision for a request without a page report."""
    boost = policy["ml"]["ml_boost_max"]
    final = min(100, START_HEUR + min(boost, math.floor(p * boost + 0.5)))
    if final >= policy["thresholds"]["block"]:
        return "BLOCK"
    return "WARN" if final >= policy["thresholds"]["warn"] else "ALLOW"


def choose_bias(logits, limit, p_warn):
    """The bias at which at most `limit` of the logits (before the bias)
    reach the probability p_warn: halfway between the last logit let through
    and the first one held back."""
    at = math.log(p_warn / (1 - p_warn))
    s = np.sort(logits)[::-1]
    k = int(math.floor(limit * len(s)))
    # s[k] is held back; so is every logit equal to it.
    while k > 0 and s[k - 1] == s[k]:
        k -= 1
    upper = s[k - 1] if k > 0 else s[k] + 2.0
    return at - (upper + s[k]) / 2.0


def probabilities(examples, w, b):
    x = np.stack([e.x for e in examples]).astype(np.float64)
    return 1.0 / (1.0 + np.exp(-(x @ w.astype(np.float64) + float(b))))


def figures(examples, decisions):
    """{group: (count, answered WARN or BLOCK)} of a part: phishing, the
    benign pages with paths, all benign pages of data/, the benign list
    domains."""
    groups = {"phishing": [], "benign pages with paths": [], "benign pages": [],
              "benign list domains": []}
    for e, d in zip(examples, decisions):
        flagged = d != "ALLOW"
        if e.label == 1:
            groups["phishing"].append(flagged)
        elif e.source == "list":
            groups["benign list domains"].append(flagged)
        else:
            groups["benign pages"].append(flagged)
            if e.has_path():
                groups["benign pages with paths"].append(flagged)
    return {g: (len(v), sum(v)) for g, v in groups.items()}


def export(w, b, path):
    import onnx
    from onnx import TensorProto, helper, numpy_helper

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
    model.doc_string = ("Baseline logistic regression over the host features of the 14 URL "
                        "features; replaced by the product's own model.")
    onnx.checker.check_model(model)
    onnx.save(model, path)


def load_policy():
    with open(os.path.join(ROOT, "config", "policy.json")) as f:
        return json.load(f)


def fit(examples, policy):
    """(w, b) as float32: the fit on the training part, its bias moved to the
    operating point on the validation part."""
    tr = [e for e in examples if e.part == "train"]
    x = np.stack([e.fit_x for e in tr])[:, FITTED]
    y = np.array([float(e.label) for e in tr])
    wf, _ = train(x, y)
    w = np.zeros(14)
    w[FITTED] = wf
    w = w.astype(np.float32)
    val = [e for e in examples if e.part == "validation" and e.label == 0 and e.source != "list"]
    logits = np.stack([e.x for e in val]).astype(np.float64) @ w.astype(np.float64)
    b = choose_bias(logits, VALIDATION_FP, warn_probability(policy))
    return w, np.float32(b)


def main():
    checked = check_features()
    policy = load_policy()
    with tempfile.TemporaryDirectory() as tmp:
        examples, overlap, dropped = load_examples(tmp)
    w, b = fit(examples, policy)
    export(w, b, os.path.join(HERE, "model.bin"))

    print("features agree with testdata/urlmodel/features_expected.tsv on %d URLs" % checked)
    print("data: %s, data/benign_urls.txt" % ", ".join(PACKAGES))
    print("left out: %d domains on both lists, %d pages on a phishing host" % (overlap, dropped))
    for part in ("train", "validation", "test"):
        rows = [e for e in examples if e.part == part]
        print("%s: %d phishing, %d benign, %d registrable domains"
              % (part, sum(e.label for e in rows), sum(1 - e.label for e in rows),
                 len({e.domain for e in rows})))
    print("WARN from p >= %.4f (policy: start %d, boost %d, warn %d, block %d)"
          % (warn_probability(policy), START_HEUR, policy["ml"]["ml_boost_max"],
             policy["thresholds"]["warn"], policy["thresholds"]["block"]))
    for part in ("validation", "test"):
        rows = [e for e in examples if e.part == part]
        decisions = [decision(p, policy) for p in probabilities(rows, w, b)]
        for group, (n, flagged) in figures(rows, decisions).items():
            print("%s %s: %d of %d answer WARN or BLOCK (%.2f%%)"
                  % (part, group, flagged, n, 100.0 * flagged / max(n, 1)))
    print("weights:")
    for i, name in enumerate(FEATURE_NAMES):
        print("  %2d %-17s %r" % (i, name, float(w[i])))
    print("bias %r" % float(b))


if __name__ == "__main__":
    sys.exit(main())
