#!/usr/bin/python3
"""Measures what the shipped policy (config/policy.json, written from
config/weights.txt) and the shipped classifier (model/model.bin) answer, and
checks the budgets the weights were chosen for:

  benign    every PDF of the two Debian-docs corpora of bench/pdf/corpus.sh
            (all files of every package), and the classifier's held-out
            benign URLs (model/split.py's test part) as URL-only requests:
            at most 1% of each answer WARN or BLOCK;
  ordinary  business documents and pages written for the calibration
            (config/calibration/): none answers WARN or BLOCK;
  hostile   one document per weighted PDF tag and one page report per
            weighted page tag, each carrying its finding alone where the
            heuristics allow it: each carries exactly its weighted tags, a
            critical finding answers BLOCK and a high one at least WARN
            (the confidence the table gives the tag).

It prints the family table with each tag's outcome, the rates, and every
benign input that warned or blocked; the exit status is 1 when a bound is
not kept. config/calibration.txt is its output.

From a clean clone (it runs scripts/setup.sh, builds the agent in
build/release as run.sh does, downloads the corpora's packages with apt-get
and the classifier's lists with npm):

    /usr/bin/python3 config/calibrate.py | tee config/calibration.txt

With an agent already built:  config/calibrate.py --agent PATH
"""
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "calibration"))
sys.path.insert(0, os.path.join(ROOT, "model"))
sys.path.insert(0, HERE)

import agent as agentlib  # noqa: E402
import documents  # noqa: E402
import make_policy  # noqa: E402
import pages  # noqa: E402
import split  # noqa: E402

MODEL = os.path.join(ROOT, "model", "model.bin")
POLICY = os.path.join(HERE, "policy.json")
BENIGN_LIMIT = 0.01
PDF_LIMIT = 25 * 1024 * 1024
WORKERS = 8
RANK = {"ALLOW": 0, "WARN": 1, "BLOCK": 2}
NEEDS = {"critical": "BLOCK", "high": "WARN"}
# A document's time in the PDF pool, a worker's time to start and the OCR
# stage's budget, in milliseconds: the agent's test-only settings, long
# enough for any document on a loaded machine. A document cut short by the
# 6-second deadline loses findings and can only answer lower, so scoring
# every document to the end of its analysis gives the benign figures as an
# upper bound, and the same figures on any machine.
UNHURRIED = {"PELAGRIN_TEST_PDF_DEADLINE_MS": "120000",
             "PELAGRIN_TEST_PDF_START_LIMIT_MS": "120000",
             "PELAGRIN_TEST_OCR_TIMEOUT_MS": "120000"}
# A tag weighed under another tag's key.
WEIGHED_AS = {"suspicious_exfil_high_confidence": "suspicious_exfil_endpoint"}


def note(msg):
    print("[calibrate] " + msg, file=sys.stderr, flush=True)


def build_agent():
    note("setting up and building the agent in build/release")
    subprocess.run([os.path.join(ROOT, "scripts", "setup.sh")], check=True, stdout=sys.stderr)
    # As test.sh does: a clone anywhere shares ccache's entries with every
    # other (CMake takes the flags into a tree it configures first).
    prefix_map = "-fdebug-prefix-map=%s=." % ROOT
    env = dict(os.environ, CCACHE_BASEDIR=os.environ.get("CCACHE_BASEDIR", ROOT))
    for var in ("CXXFLAGS", "CFLAGS"):
        env[var] = (env[var] + " " if env.get(var) else "") + prefix_map
    subprocess.run(["cmake", "-S", ROOT, "-B", os.path.join(ROOT, "build", "release"), "-G",
                    "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DPELAGRIN_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    subprocess.run(["cmake", "--build", os.path.join(ROOT, "build", "release"), "--target",
                    "pelagrin-agent"], check=True, stdout=subprocess.DEVNULL, env=env)
    return os.path.join(ROOT, "build", "release", "src", "agent", "pelagrin-agent")


def corpora():
    """Every PDF of the two corpora, each once (by content), sorted by name,
    the number of files they came from, and the files over the route's
    limit (answered 413 without a verdict)."""
    out, files, large = {}, 0, []
    for name, args, env in [
            ("corpus", [], {"PER_PACKAGE": "1000000"}),
            ("corpus-mixed", ["mixed"], {})]:
        env = dict(os.environ, **env,
                   CORPUS_DIR=os.path.join(ROOT, "bench", "out", "calibration", name))
        note("making the %s corpus (bench/pdf/corpus.sh %s)" % (name, " ".join(args)))
        folder = subprocess.run(["sh", os.path.join(ROOT, "bench", "pdf", "corpus.sh")] + args,
                                env=env, check=True, capture_output=True,
                                text=True).stdout.strip().splitlines()[-1]
        for f in sorted(os.listdir(folder)):
            path = os.path.join(folder, f)
            if os.path.getsize(path) > PDF_LIMIT:
                large.append(f)
                continue
            files += 1
            with open(path, "rb") as fh:
                digest = hashlib.sha256(fh.read()).hexdigest()
            out.setdefault(digest, (f, path))
    return sorted(out.values()), files, large


def held_out_urls(tmp):
    note("fetching the classifier's lists (npm pack)")
    return split.benign_urls(split.fetch(tmp), "test")


def weighted_tags(verdict, weights):
    tags = verdict.get("tags", [])
    out = [t for t in tags if t in weights]
    # Weighed under the key suspicious_exfil_endpoint.
    if "suspicious_exfil_high_confidence" in tags:
        out.append("suspicious_exfil_high_confidence")
    return sorted(out)


def flagged(verdict):
    return verdict["decision"] != "ALLOW"


def rate(part, whole):
    return "%d of %d (%.2f%%)" % (part, whole, 100.0 * part / max(whole, 1))


def without_weights(policy_path, tmp):
    """The shipped policy without its page_penalties, as it stood before the
    weights shipped: the report's two examples are scored with it too."""
    with open(policy_path) as f:
        p = json.load(f)
    p["heuristics"].pop("page_penalties", None)
    p["heuristics"].pop("legit_evidence", None)
    if not p["heuristics"]:
        p.pop("heuristics")
    path = os.path.join(tmp, "policy-without-weights.json")
    with open(path, "w") as f:
        json.dump(p, f)
    return path


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--agent", help="a built pelagrin-agent (default: build build/release)")
    args = ap.parse_args(argv[1:])
    started = time.monotonic()

    families, rows = make_policy.read_table()
    with open(POLICY) as f:
        if f.read() != make_policy.policy_text(rows):
            raise SystemExit("config/policy.json is not config/weights.txt's: run "
                             "config/make_policy.py")
    table = {r.tag: r for r in rows}
    weights = set(table)

    binary = os.path.abspath(args.agent) if args.agent else build_agent()
    docs, files, large = corpora()
    failures = []

    with tempfile.TemporaryDirectory(prefix="pelagrin-calibrate-") as tmp:
        urls = held_out_urls(tmp)
        refdata = os.path.join(tmp, "refdata")
        documents.write_refdata(refdata)
        hostile_pages, hostile_docs = pages.hostile(), documents.hostile()
        ordinary_pages, business_docs = pages.ordinary(), documents.business()
        example_page, example_invoice = pages.issue_example(), documents.issue_invoice()
        wire_invoice = [d for d in hostile_docs if d.name == "pdf_routing_bank_name_mismatch_high"]

        note("scoring with the shipped model and policy")
        with agentlib.Agent(binary, MODEL, POLICY, refdata, UNHURRIED) as a:
            def page(p):
                return a.score(p.url, pages.report(p.members))

            def doc(d):
                return a.score_pdf(d.data, filename=d.filename)

            hp = [(p, page(p)) for p in hostile_pages]
            op = [(p, page(p)) for p in ordinary_pages]
            ex_page = page(example_page)
            hd = [(d, doc(d)) for d in hostile_docs]
            bd = [(d, doc(d)) for d in business_docs]

            def corpus_one(item):
                name, path = item
                with open(path, "rb") as fh:
                    return name, a.score_pdf(fh.read(), filename=name)

            def url_one(item):
                return item, a.score(item[0])

            with concurrent.futures.ThreadPoolExecutor(WORKERS) as ex:
                cd = list(ex.map(corpus_one, docs))
                ud = list(ex.map(url_one, urls))
        note("scoring the report's examples without the weights")
        with agentlib.Agent(binary, MODEL, without_weights(POLICY, tmp), refdata, UNHURRIED) as a:
            before_page = a.score(example_page.url, pages.report(example_page.members))
            before_wire = a.score_pdf(wire_invoice[0].data, filename=wire_invoice[0].filename)

    out = []
    say = out.append
    say("Calibration of the shipped policy (config/policy.json from config/weights.txt, %d "
        "weights) with the shipped classifier (model/model.bin)" % len(rows))
    say("thresholds: warn 40, block 70; a page without a heuristic score of its own starts at 30")
    say("")

    # --- hostile fixtures ---------------------------------------------------
    outcome = {}
    for kind, results in (("page", hp), ("pdf", hd)):
        for fx, v in results:
            got = weighted_tags(v, weights)
            if got != fx.weighted:
                failures.append("%s fixture %s: weighted tags %s, want %s"
                                % (kind, fx.name, got, fx.weighted))
            need = max((NEEDS.get(table[WEIGHED_AS.get(t, t)].confidence, "ALLOW")
                        for t in fx.weighted), key=RANK.get, default="ALLOW")
            if RANK[v["decision"]] < RANK[need]:
                failures.append("%s fixture %s: %s %d, its %s finding needs %s"
                                % (kind, fx.name, v["decision"], v["final"],
                                   "critical" if need == "BLOCK" else "high", need))
            outcome[fx.name] = (fx, v)

    say("Family table: each weighted tag, its family, its own word, the confidence and weight")
    say("the table gives it, and what its fixture answers (final score and decision; pages")
    say("at %s, p_phish of the URL in brackets; + names the fixture's other weighted tags)"
        % pages.URL)
    say("")
    say("%-42s %-6s %-8s %-8s %6s  %s" % ("tag", "route", "word", "conf", "weight", "fixture"))
    for fam, (kind, reason) in families.items():
        say("family %s (%s): %s" % (fam, kind, reason))
        for r in (r for r in rows if r.family == fam):
            word = r.tag.rsplit("_", 1)[-1]
            word = word if word in make_policy.CONFIDENCES else "-"
            fx, v = outcome.get(r.tag, (None, None))
            if fx is None:
                shown = "no fixture of its own"
            elif not fx.weighted:
                shown = "%s %d; %s" % (v["decision"], v["final"], fx.note)
            else:
                others = [t for t in fx.weighted if t != r.tag]
                shown = "%s %d" % (v["decision"], v["final"])
                if kind == "page" and fx.url != pages.URL:
                    shown += " at %s" % fx.url
                if kind == "page":
                    shown += " [p %.3f]" % v["p_phish"]
                if others:
                    shown += " + " + " ".join(others)
            say("  %-40s %-6s %-8s %-8s %6d  %s" % (r.tag, kind, word, r.confidence, r.weight,
                                                   shown))
    extra = [n for n in outcome if n not in table]
    for n in extra:
        fx, v = outcome[n]
        say("  %-40s %-6s %-8s %-8s %6s  %s %d; %s" % (n, "page", "high", "-", "-",
                                                     v["decision"], v["final"], fx.note))
    say("")
    departures = [r for r in rows if r.tag.rsplit("_", 1)[-1] in make_policy.CONFIDENCES
                  and r.tag.rsplit("_", 1)[-1] != r.confidence]
    say("Tags whose confidence in the table is not their own word (the family line says why):")
    for r in departures:
        say("  %s: %s, weighed as %s (%d)" % (r.tag, r.tag.rsplit("_", 1)[-1], r.confidence,
                                               r.weight))
    say("")

    # --- ordinary inputs and the report's examples ----------------------------
    say("Ordinary business documents written for the calibration (none may warn):")
    for d, v in bd:
        if flagged(v):
            failures.append("business document %r answers %s" % (d.name, v["decision"]))
        say("  %-5s %3d  %s%s" % (v["decision"], v["final"], d.name,
                                 (" [" + " ".join(v["tags"]) + "]") if v.get("tags") else ""))
    say("Ordinary pages written for the calibration (none may warn):")
    for p, v in op:
        if flagged(v):
            failures.append("ordinary page %r answers %s" % (p.name, v["decision"]))
        say("  %-5s %3d  %s [p %.3f; %s]" % (v["decision"], v["final"], p.name, v["p_phish"],
                                            " ".join(v.get("tags", []))))
    say("")
    say("The report's examples, without the weights and with them:")
    wire = outcome["pdf_routing_bank_name_mismatch_high"][1]
    say("  made-up invoice naming the wrong bank for its routing number: %s %d -> %s %d"
        % (before_wire["decision"], before_wire["final"], wire["decision"], wire["final"]))
    say("  %s at %s: %s %d -> %s %d"
        % (example_page.name, example_page.url, before_page["decision"], before_page["final"],
           ex_page["decision"], ex_page["final"]))
    for name, v in (("invoice", wire), ("page", ex_page)):
        if not flagged(v):
            failures.append("the report's example %s answers ALLOW" % name)
    if weighted_tags(ex_page, weights) != example_page.weighted:
        failures.append("the report's page carries %s" % weighted_tags(ex_page, weights))
    say("")

    # --- benign corpora and URLs -------------------------------------------------
    say("Benign PDFs: the Debian-docs corpora (bench/pdf/corpus.sh, all files of both): %d "
        "files, %d distinct documents, each scored once" % (files, len(cd)))
    if large:
        say("  left out, over the 25 MiB /score-pdf takes: " + ", ".join(large))
    warned = [(n, v) for n, v in cd if flagged(v)]
    say("  WARN or BLOCK: %s (bound %.0f%%)" % (rate(len(warned), len(cd)), 100 * BENIGN_LIMIT))
    if len(warned) > BENIGN_LIMIT * len(cd):
        failures.append("benign PDFs: %s warn or block" % rate(len(warned), len(cd)))
    for n, v in warned:
        say("    %s %d %s  %s" % (v["decision"], v["final"], " ".join(v.get("tags", [])), n))
    counts = collections.Counter(t for _, v in cd for t in v.get("tags", []))
    say("  tags on them: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    say("")
    say("Benign URLs: the classifier's held-out benign URLs (test part), URL only")
    by_group = collections.defaultdict(list)
    for (u, group), v in ud:
        by_group[group].append((u, v))
    all_flagged = [(u, v) for (u, _), v in ud if flagged(v)]
    for group, items in sorted(by_group.items()):
        f = [x for x in items if flagged(x[1])]
        say("  %-10s WARN or BLOCK: %s" % (group, rate(len(f), len(items))))
    say("  all        WARN or BLOCK: %s (bound %.0f%%)" % (rate(len(all_flagged), len(ud)),
                                                       100 * BENIGN_LIMIT))
    if len(all_flagged) > BENIGN_LIMIT * len(ud):
        failures.append("benign URLs: %s warn or block" % rate(len(all_flagged), len(ud)))
    for u, v in all_flagged:
        say("    %s %d p=%.3f %s" % (v["decision"], v["final"], v["p_phish"], u))
    boosts = [v["final"] - 30 for _, v in ud]
    say("  the classifier's boost on them (final - 30): 0 for %.1f%%, under 6 for %.1f%%, "
        "under 10 for %.1f%%" % tuple(100.0 * sum(b < n for b in boosts) / max(len(boosts), 1)
                                      for n in (1, 6, 10)))
    say("")
    say("took %d s" % (time.monotonic() - started))
    if failures:
        say("OUT OF BOUNDS:")
        for f in failures:
            say("  " + f)
    else:
        say("all bounds kept")
    print("\n".join(out))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
