#!/usr/bin/python3
"""Writes config/policy.json, the shipped policy, from config/weights.txt:
the classifier switch and boost, the thresholds, the one setting the
calibration gave a reason to change, and heuristics.page_penalties with one
entry per row of the weights table, in the table's order.

Run after editing the table:   /usr/bin/python3 config/make_policy.py
        to check that the policy is the table's:   ... make_policy.py --check
"""
import collections
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "weights.txt")
POLICY = os.path.join(HERE, "policy.json")

CONFIDENCES = ("critical", "high", "medium", "low")
KINDS = ("page", "pdf")

# The policy's other keys. The classifier and the thresholds are the ones
# model/train.py set its operating point for.
BASE = collections.OrderedDict([
    ("version", 1),
    ("ml", collections.OrderedDict([("enabled", True), ("ml_boost_max", 40), ("fail_open", True)])),
    ("thresholds", collections.OrderedDict([("warn", 40), ("block", 70)])),
])
# With this key at its default 0 every page meets "at least 0 legitimacy
# signals", so the exfiltration-endpoint finding is always suppressed as
# legitimate and never weighed (the calibration's fixture shows it); 2 asks
# for two legitimacy signals, as the heuristic's own example does.
LEGIT_EVIDENCE = collections.OrderedDict([("brand_mismatch_min_legit_signals", 2)])

FAMILY_RE = re.compile(r"^family\s+([a-z0-9_]+)\s+(page|pdf):\s*(\S.*)$")
ROW_RE = re.compile(r"^\s+([a-z0-9_]+)\s+([a-z]+)\s+(-?\d+)\s*$")


class Row:
    __slots__ = ("tag", "family", "kind", "confidence", "weight")

    def __init__(self, tag, family, kind, confidence, weight):
        self.tag, self.family, self.kind, self.confidence, self.weight = (
            tag, family, kind, confidence, weight)


def read_table(path=TABLE):
    """(families {name: (kind, reason)}, rows in order); stops at the first
    error with its line."""
    families = collections.OrderedDict()
    rows, seen = [], set()
    family = None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = "%s:%d" % (os.path.relpath(path), n)
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = FAMILY_RE.match(line)
            if m:
                name, kind, reason = m.groups()
                if name in families:
                    raise SystemExit("%s: family %s given twice" % (where, name))
                families[name] = (kind, reason)
                family = name
                continue
            m = ROW_RE.match(line)
            if not m:
                raise SystemExit("%s: neither a family line nor a row: %r" % (where, line))
            if family is None:
                raise SystemExit("%s: a row before the first family" % where)
            tag, confidence, weight = m.group(1), m.group(2), int(m.group(3))
            kind = families[family][0]
            if confidence not in CONFIDENCES:
                raise SystemExit("%s: confidence %r is none of %s" % (where, confidence,
                                                                       ", ".join(CONFIDENCES)))
            if weight <= 0:
                raise SystemExit("%s: weight %d: a weight of 0 or less turns the tag off"
                                 % (where, weight))
            if tag in seen:
                raise SystemExit("%s: tag %s given twice" % (where, tag))
            if (kind == "pdf") != tag.startswith("pdf_"):
                raise SystemExit("%s: tag %s in a %s family" % (where, tag, kind))
            seen.add(tag)
            rows.append(Row(tag, family, kind, confidence, weight))
    for name in families:
        if not any(r.family == name for r in rows):
            raise SystemExit("%s: family %s has no rows" % (os.path.relpath(path), name))
    return families, rows


def policy(rows):
    out = collections.OrderedDict(BASE)
    heuristics = collections.OrderedDict()
    heuristics["legit_evidence"] = LEGIT_EVIDENCE
    heuristics["page_penalties"] = collections.OrderedDict((r.tag, r.weight) for r in rows)
    out["heuristics"] = heuristics
    return out


def policy_text(rows):
    return json.dumps(policy(rows), indent=2) + "\n"


def main(argv):
    _, rows = read_table()
    text = policy_text(rows)
    if argv[1:] == ["--check"]:
        with open(POLICY, encoding="utf-8") as f:
            if f.read() != text:
                raise SystemExit("config/policy.json is not the table's: run config/make_policy.py")
        print("config/policy.json is the table's (%d weights)" % len(rows))
        return 0
    if argv[1:]:
        raise SystemExit(__doc__)
    with open(POLICY, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote config/policy.json: %d weights" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
