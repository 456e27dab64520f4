#!/usr/bin/env python3
"""Fails on an include that goes up or sideways between the folders of src/,
and on a header of the operating system outside the folders that talk to it.

Usage: check_includes.py [ROOT]   (ROOT defaults to the repository)

Each folder of src/ is one layer; a subfolder (src/pdf/parse) belongs to its
folder. A file may include files of its own folder and of the folders below
it in ARROWS, directly or through the folders those stand on.

The POSIX and Linux headers (SYSTEM_HEADERS) belong to platform/, and to
base/ and net/ for their own few calls (files, the log, threads,
descriptors; sockets); every other folder asks platform.

tests/, bench/ and fuzz/ are not checked. Prints one line per wrong include
and exits 1 when there is one.
"""

import os
import re
import sys

# folder: the folders it stands on (what those stand on comes with them).
ARROWS = {
    "base": [],
    "net": ["base"],
    "platform": ["base"],
    "records": ["base"],
    "urlmodel": ["net", "platform", "records"],
    "textsim": ["net", "platform", "records"],
    "refdata": ["net", "platform", "records"],
    "scoring": ["urlmodel", "textsim", "refdata"],
    "pdf": ["scoring"],
    "enterprise": ["net", "platform", "records"],
    "monitor": ["net", "platform", "records"],
    "agent": ["pdf", "enterprise", "monitor"],
}

# The folders that may include the operating system's headers.
SYSTEM_FOLDERS = {"platform", "base", "net"}

# Headers of POSIX and Linux: a name, or a folder of them ending in "/".
SYSTEM_HEADERS = (
    "unistd.h", "fcntl.h", "signal.h", "poll.h", "dirent.h", "dlfcn.h", "pthread.h",
    "sched.h", "spawn.h", "termios.h", "pwd.h", "grp.h", "syslog.h", "netdb.h", "malloc.h",
    "sys/", "linux/", "asm/", "netinet/", "arpa/", "bits/",
)

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def below(folder):
    """Every folder that `folder` may include, itself among them."""
    seen = {folder}
    todo = list(ARROWS.get(folder, []))
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(ARROWS.get(f, []))
    return seen


def folder_of(path, src):
    rel = os.path.relpath(path, src)
    if rel.startswith(".."):
        return None
    return rel.split(os.sep)[0]


def target_folder(name, quoted, including_dir, src):
    """The src/ folder an include names, or None when it is not ours."""
    candidates = []
    if quoted:
        candidates.append(os.path.normpath(os.path.join(including_dir, name)))
    candidates.append(os.path.normpath(os.path.join(src, name)))
    for c in candidates:
        if os.path.isfile(c):
            return folder_of(c, src)
    # Not (yet) a file: judge by its first component when that is a folder.
    first = name.split("/")[0]
    if "/" in name and first in ARROWS:
        return first
    return None


def is_system_header(name):
    return any(name.startswith(h) if h.endswith("/") else name == h for h in SYSTEM_HEADERS)


def check(root):
    src = os.path.join(root, "src")
    problems = []
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for d in folders:
        if d not in ARROWS:
            problems.append(f"src/{d}/: a folder without a row in ARROWS (scripts/check_includes.py)")
    for d in folders:
        allowed = below(d)
        for dirpath, _, files in os.walk(os.path.join(src, d)):
            for fn in sorted(files):
                if not fn.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, fn)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        rel = os.path.relpath(path, root)
                        if (m.group(1) == "<" and d not in SYSTEM_FOLDERS
                                and is_system_header(m.group(2))):
                            problems.append(f"{rel}:{lineno}: {d} may not include the system "
                                            f"header <{m.group(2)}> (ask a platform facility)")
                            continue
                        to = target_folder(m.group(2), m.group(1) == '"', dirpath, src)
                        if to is None or to in allowed:
                            continue
                        way = "up" if d in below(to) else "sideways"
                        problems.append(f"{rel}:{lineno}: {d} may not include {m.group(2)} "
                                        f"({to} is {way} from {d})")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"include check: {len(problems)} wrong include(s); the arrows are ARROWS and the "
              "system headers SYSTEM_HEADERS in scripts/check_includes.py")
        return 1
    print("include check: every include between src/ folders points down, and the system's "
          "headers stay in platform, base and net")
    return 0


if __name__ == "__main__":
    sys.exit(main())
