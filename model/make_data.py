#!/usr/bin/python3
"""Makes the data files under model/data/ that train.py reads besides the
two pinned npm packages:

  benign_urls.txt   ordinary pages with paths: the "Homepage:" fields of the
                    Debian package index (/var/lib/apt/lists/*Packages.lz4)
                    and the "Source:" fields of the upstream sources in
                    /usr/share/doc/*/copyright; at most PER_DOMAIN URLs of
                    one registrable domain. One line a URL:
                    "<source> <registrable domain> <url>".
  list_domains.txt  the registrable domain of each host of the two domain
                    lists whose registrable domain is not the host itself:
                    "<host> <registrable domain>".

Registrable domains come from the agent's own lookup: libpsl's built-in
public suffix list (both sections), called through ctypes as the agent calls
it. Writing them into the data keeps train.py, and so model.bin, independent
of the machine's suffix list.

Only URLs that the agent and train.py read alike are kept: http or https, a
plain lower-case ASCII host name, an optional numeric port, a path of
characters that need no escaping and valid percent escapes, an optional
query and fragment of printable ASCII.

Run:  /usr/bin/python3 model/make_data.py   (needs lz4 and libpsl5)
"""
import ctypes
import glob
import hashlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train  # noqa: E402  (the npm fetch, the domain lists, the URL rules)

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
PER_DOMAIN = 3

URL_TOKEN_RE = re.compile(r"https?://[^\s<>\"]+")


class Registrable:
    """net::etldPlusOne over libpsl's built-in list."""

    def __init__(self):
        lib = ctypes.CDLL("libpsl.so.5")
        lib.psl_builtin.restype = ctypes.c_void_p
        lib.psl_registrable_domain.restype = ctypes.c_char_p
        lib.psl_registrable_domain.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib, self.psl = lib, lib.psl_builtin()
        if not self.psl:
            raise SystemExit("libpsl has no built-in list")

    def __call__(self, host):
        domain = host[:-1] if host.endswith(".") else host
        domain = domain.lower()
        if not domain or domain[0] == "." or domain[-1] == "." or ".." in domain:
            return domain
        reg = self.lib.psl_registrable_domain(self.psl, domain.encode())
        return reg.decode().lower() if reg else domain


def homepages():
    out = set()
    for path in sorted(glob.glob("/var/lib/apt/lists/*Packages.lz4")):
        text = subprocess.run(["lz4", "-dc", path], check=True, capture_output=True).stdout
        for line in text.decode("utf-8", "replace").splitlines():
            if line.startswith("Homepage:"):
                out.add(line[len("Homepage:"):].strip())
    return out


def copyright_sources():
    """The URLs of each "Source:" field (its first line and continuations)."""
    out = set()
    for path in sorted(glob.glob("/usr/share/doc/*/copyright")):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        for i, line in enumerate(lines):
            if not line.startswith("Source:"):
                continue
            field = [line[len("Source:"):]]
            for more in lines[i + 1:]:
                if not more[:1].isspace() or not more.strip():
                    break
                field.append(more)
            for text in field:
                for tok in URL_TOKEN_RE.findall(text):
                    out.add(tok.rstrip(".,;:)>"))
    return out


def pick(urls, source, registrable, taken):
    """At most PER_DOMAIN plain URLs of each registrable domain, chosen by
    the SHA-256 of the URL, leaving out those in `taken` (and adding the
    chosen ones to it); returns (source, domain, url) rows."""
    by_domain = {}
    for u in urls:
        if u in taken or not train.plain_url(u):
            continue
        by_domain.setdefault(registrable(train.split_url(u)[0]), []).append(u)
    rows = []
    for domain, us in sorted(by_domain.items()):
        us = sorted(us, key=lambda u: hashlib.sha256(u.encode()).hexdigest())
        for u in us[:PER_DOMAIN]:
            rows.append((source, domain, u))
            taken.add(u)
    return rows


def main():
    registrable = Registrable()
    taken = set()
    rows = pick(homepages(), "homepage", registrable, taken)
    rows += pick(copyright_sources(), "copyright", registrable, taken)
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, "benign_urls.txt"), "w") as f:
        for source, domain, url in sorted(rows, key=lambda r: (r[2], r[0])):
            f.write("%s %s %s\n" % (source, domain, url))

    with tempfile.TemporaryDirectory() as tmp:
        phish, benign, _ = train.load_domains(train.fetch(tmp))
    with open(os.path.join(DATA, "list_domains.txt"), "w") as f:
        for host in sorted(set(phish) | set(benign)):
            reg = registrable(host)
            if reg != host:
                f.write("%s %s\n" % (host, reg))
    print("benign URLs %d (homepage %d, copyright %d) over %d registrable domains"
          % (len(rows), sum(r[0] == "homepage" for r in rows),
             sum(r[0] == "copyright" for r in rows), len({r[1] for r in rows})))


if __name__ == "__main__":
    sys.exit(main())
