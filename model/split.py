"""The URL model's data and its split, without numpy: train.py trains on it,
config/calibrate.py scores the held-out benign URLs with the shipped files.

Every URL of one registrable domain falls in the same part, chosen by a hash
of the domain: 60% train, 20% validation, 20% test.
"""
import hashlib
import json
import os
import re
import subprocess
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
PACKAGES = ["eth-phishing-detect@1.2.0", "top-sites@1.1.222"]
SEED = 20261215
HOST_RE = re.compile(r"^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")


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
    """(phishing hosts, benign hosts, count on both lists), sorted."""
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


def read_rows(name):
    with open(os.path.join(DATA, name)) as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


def part_of(domain):
    """"train", "validation" or "test", from a hash of the registrable domain."""
    h = int(hashlib.sha256(("%d:%s" % (SEED, domain)).encode()).hexdigest(), 16) % 100
    return "train" if h < 60 else "validation" if h < 80 else "test"


def benign_urls(pkgs, part):
    """The benign URLs of one part, in train.py's order, as (url, group):
    group "list" for a listed domain, else the source of the page in
    data/benign_urls.txt ("homepage" or "copyright"). Pages on a phishing
    host are left out, as train.py leaves them out."""
    phish, benign, _ = load_domains(pkgs)
    registrable = {host: reg for host, reg in read_rows("list_domains.txt")}
    out = [("https://%s/" % h, "list") for h in benign
           if part_of(registrable.get(h, h)) == part]
    phish_hosts = set(phish)
    for source, domain, url in read_rows("benign_urls.txt"):
        host = url.split("/")[2].split(":")[0].lower()
        if part_of(domain) == part and host not in phish_hosts:
            out.append((url, source))
    return out
