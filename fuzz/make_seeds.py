#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target and the dictionaries.

Usage: make_seeds.py [OUT]   (OUT defaults to fuzz/ of the repository)

Writes OUT/corpus/<target>/<name> (one small input a file) and
OUT/dict/<name>.dict. The field names of the page report and of the policy
are read from their headers, so the dictionaries follow the records. Run it
again after changing it and commit what it writes; the output is the same
on every run.
"""

import json
import os
import re
import shutil
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


# ---------------------------------------------------------------- JSON

JSON_SEEDS = {
    "empty_object": "{}",
    "empty_array": "[]",
    "scalars": '[0,-0,1.5e3,-2E-7,true,false,null,"",123456789012345678901234567890]',
    "strings": r'{"a":"\u00e9\ud83d\ude00\n\t\"\\\/","b":"\ud800","c":"caf\u00e9"}',
    "nested": '{"a":{"b":[{"c":[[[]]]},{"d":{}}]},"e":[1,[2,[3]]]}',
    "duplicate_keys": '{"k":1,"k":2,"K":3}',
    "big_number": "[1e400,-1e400,1e-400]",
    "whitespace": ' \t\r\n{ "a" : [ 1 , 2 ] }\n ',
    "two_values": '{"a":1} {"b":2}',
    "bad_trailing": '{"a":1,}',
}

JSON_TOKENS = [
    "{", "}", "[", "]", ":", ",", '"', "true", "false", "null", "-", "0", "1e400",
    "-0", "1.5", "E+", r"\u0000", r"\ud83d\ude00", r"\ud800", r"\"", r"\\", "\\u00e9",
    " ", "\t", "\n",
]


def quoted_keys(path, pattern):
    with open(path, encoding="utf-8") as f:
        return sorted(set(re.findall(pattern, f.read())))


def page_signal_keys():
    return quoted_keys(os.path.join(ROOT, "src/records/page_signal_fields.h"), r'"([A-Za-z][A-Za-z0-9_]*)"')


def policy_keys():
    return quoted_keys(os.path.join(ROOT, "src/records/policy.h"), r'field\("([^"]+)"')


# ---------------------------------------------------------------- URL

URL_SEEDS = [
    "https://user:pa%20ss@Example.COM:8443/p/a%2Fb;x?q=1&r=%zz&s=a+b#frag%20x",
    "http://example.com",
    "http://[::1]:8787/score?x=1",
    "http://[fe80::1%25en0]/",
    "mailto:someone@example.com",
    "//host.example/path",
    "/relative/path?query#fragment",
    "file:///C:/Users/me/doc.pdf",
    "javascript:alert(1)",
    "*",
    "?a=b&a=c;d&e",
    "http://a b.example/",
    "HTTP://xn--bcher-kva.example/%E2%82%AC?%e2%82%ac",
    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
    "http://user@host:/",
    "foo:bar/baz?#",
    "http://%41%42.example/",
    "http://[::1",
    "ht%tp://x",
]

URL_TOKENS = [
    "http://", "https://", "file://", "//", "://", "@", ":", "[", "]", "%25", "%2F", "%zz",
    "%", "?", "#", "&", "=", ";", "+", "[::1]", "localhost", "127.0.0.1", ":8787", "xn--",
    "user:pass@", "mailto:", "javascript:",
]


# ---------------------------------------------------------------- page report

def page_signal_seeds():
    return {
        "empty": "{}",
        "null": "null",
        "not_object": "[1,2]",
        "flags": json.dumps({"hasPassword": True, "HasPassword": "TRUE", "hasCaptcha": 1,
                             "hasLoginVerb": "yes", "formCount": "  3 ", "brandTextHits": 2.9}),
        "forms": json.dumps({"forms": [{"method": "post", "action_etld1": "Evil.EXAMPLE",
                                        "hasPwd": "true"}, {"Method": "get", "has_pwd": 0}, 7]}),
        "indicators": json.dumps({"inlineScriptIndicators": [
            {"snippet": "atob('QUJD')", "base64Sequences": 3, "maxLen": "40"},
            {"Snippet": "eval", "Base64Sequences": -1}]}),
        "lists": json.dumps({"externalScriptDomains": ["A.example", " b.example ", 3],
                             "suspiciousTlds": [], "headingTexts": ["Sign in"]}),
        "numbers": '{"formCount":1e400}',
        "numbers_text": json.dumps({"bitmCanvasMaxAreaPct": "1e3", "formCount": "-9223372036854775808",
                                    "copyPasteStepCount": 1e19}),
        "nested_depth": '{"forms":' + "[" * 64 + "]" * 64 + "}",
    }


# ---------------------------------------------------------------- policy

def policy_seeds():
    seeds = {
        "null": "null",
        "empty": "{}",
        "minimal": json.dumps({"version": "1", "thresholds": {"block": 80, "warn": 50},
                               "ml": {"enabled": True, "ml_boost_max": 10}}),
        "wrong_type": json.dumps({"thresholds": {"block": "80"}}),
        "letter_case": json.dumps({"THRESHOLDS": {"Block": 70}, "Allowlist": ["example.com"]}),
    }
    for name in ("agent.json", "full.json"):
        with open(os.path.join(ROOT, "testdata/policy", name), encoding="utf-8") as f:
            seeds["testdata_" + name[:-5]] = f.read()
    with open(os.path.join(ROOT, "config/policy.json"), encoding="utf-8") as f:
        seeds["config"] = f.read()
    return seeds


# ---------------------------------------------------------------- SIEM

SIEM_CONFIG_SEEDS = {
    "plain": json.dumps({"webhookUrl": "http://127.0.0.1:9000/hook", "events": ["block", "warn"]}),
    "static_https": json.dumps({"webhookUrl": "https://siem.example/ingest", "authHeader": "Bearer x"}),
    "static_http_refused": json.dumps({"webhookUrl": "http://siem.example/ingest", "authHeader": "Bearer x"}),
    "oauth2": json.dumps({"webhookUrl": "https://siem.example/ingest",
                          "oauth2TenantId": "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0",
                          "oauth2ClientId": "client", "oauth2ClientSecret": "secret",
                          "oauth2Scope": "api://x/.default"}),
    "tenant_dotdot": json.dumps({"webhookUrl": "https://siem.example/", "oauth2TenantId": ".."}),
    "tenant_domain": json.dumps({"webhookUrl": "https://siem.example/", "oauth2TenantId": "contoso.onmicrosoft.com"}),
    "javascript_url": json.dumps({"webhookUrl": "javascript:alert(1)"}),
    "file_url": json.dumps({"webhookUrl": "file:///etc/passwd"}),
    "no_host": json.dumps({"webhookUrl": "http:///path"}),
    "events_null": json.dumps({"webhookUrl": "http://localhost/", "events": None}),
    "protected_ignored": json.dumps({"webhookUrl": "http://[::1]:1/", "authHeaderProtected": "AAAA",
                                     "oauth2ClientSecretProtected": "AAAA"}),
    "wrong_type": json.dumps({"webhookUrl": 5}),
    "trailing": '{"webhookUrl":"http://127.0.0.1/"} trailing',
}

SIEM_EVENT_SEEDS = {
    "block": json.dumps({"type": "block", "url": "https://evil.example/", "score": 91,
                         "timestampUtc": "2026-01-02T03:04:05Z"}),
    "event_member": json.dumps({"event": "infostealer_detected", "process": "x.exe"}),
    "event_type": json.dumps({"eventType": "content_blocked_upload", "TimeGenerated": "t"}),
    "bank_keys": json.dumps({"type": "warn", "payment": {"routingNumber": "021000021",
                             "Account_Number": "123", "items": [{"iban": "DE00"}, {"acct": 1}]}}),
    "array": json.dumps([{"routing": "1"}, {"x": 1}]),
    "not_json": "routing=021000021&account=1",
    "null": "null",
    "connection_test": json.dumps({"type": "connection_test"}),
    "deep": '{"type":"block","a":' + "[" * 200 + "]" * 200 + "}",
    "big_number": '{"type":"block","n":1e400}',
}

SIEM_KEYS = [
    "webhookUrl", "authHeader", "events", "oauth2TenantId", "oauth2ClientId", "oauth2ClientSecret",
    "oauth2ClientSecretProtected", "oauth2Scope", "authHeaderProtected", "type", "event",
    "eventType", "TimeGenerated", "timestampUtc", "routing", "routingNumber", "abaRouting",
    "account", "accountNumber", "acct", "acctNumber", "iban", "bankAccount", "block", "warn",
    "info_stealer", "threat_intel", "content_block", "connection_test", "infostealer_",
    "content_blocked_", "user_phishing_report", "auto_purge", "internal_ato_alert",
    "auto_purge_skipped", "threat_intel_blocked", "content_blocked", "common", "organizations",
    "consumers", "http://", "https://", "127.0.0.1", "localhost", "[::1]",
]


# ---------------------------------------------------------------- HTTP

def http_seeds():
    crlf = "\r\n"

    def req(*lines, body=""):
        return crlf.join(lines) + crlf + crlf + body

    return {
        "get": req("GET / HTTP/1.1", "Host: localhost"),
        "post_length": req("POST / HTTP/1.1", "Host: 127.0.0.1:8787", "Content-Type: application/json",
                           "Content-Length: 7", body='{"a":1}'),
        "chunked_trailer": req("POST /small HTTP/1.1", "Host: localhost", "Transfer-Encoding: chunked")
        + "5" + crlf + "hello" + crlf + "3;ext=1" + crlf + "abc" + crlf + "0" + crlf
        + "X-Trailer: t" + crlf + crlf,
        "pipelined": req("GET /ignore?x=1 HTTP/1.1", "Host: localhost")
        + req("POST /prefix HTTP/1.1", "Host: localhost", "Content-Length: 20", body="a" * 20)
        + req("GET /twice HTTP/1.1", "Host: localhost", "Connection: close"),
        "http10": req("GET / HTTP/1.0"),
        "absolute_form": req("GET http://evil.example/healthz HTTP/1.1", "Host: localhost"),
        "absolute_form_local": req("GET http://127.0.0.1:8787/ HTTP/1.1", "Host: localhost"),
        "expect_continue": req("POST / HTTP/1.1", "Host: localhost", "Expect: 100-continue",
                               "Content-Length: 3", body="abc"),
        "gzip": req("POST / HTTP/1.1", "Host: localhost", "Transfer-Encoding: gzip"),
        "two_transfer_encodings": req("POST / HTTP/1.1", "Host: localhost", "Transfer-Encoding: chunked",
                                      "Transfer-Encoding: chunked") + "0" + crlf + crlf,
        "origin": req("POST / HTTP/1.1", "Host: localhost",
                      "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop", "Content-Length: 0"),
        "bad_origin": req("GET / HTTP/1.1", "Host: localhost", "Origin: https://evil.example"),
        "two_hosts": req("GET / HTTP/1.1", "Host: localhost", "Host: evil.example"),
        "options_star": req("OPTIONS * HTTP/1.1", "Host: localhost"),
        "head": req("HEAD / HTTP/1.1", "Host: [::1]:8787"),
        "too_long_body": req("POST /small HTTP/1.1", "Host: localhost", "Content-Length: 100", body="b" * 100),
        "short_body": req("POST / HTTP/1.1", "Host: localhost", "Content-Length: 50", body="short"),
        "bad_request_line": "GET\r\n\r\n",
        "lf_only": "GET / HTTP/1.1\nHost: localhost\n\n",
    }


HTTP_TOKENS = [
    "\r\n", "\r\n\r\n", ": ", "GET ", "POST ", "HEAD ", "OPTIONS ", "PUT ", " HTTP/1.1", " HTTP/1.0",
    "Host: localhost", "Host: 127.0.0.1:8787", "Host: ", "Content-Length: ", "Transfer-Encoding: chunked",
    "Transfer-Encoding: ", "gzip", "chunked", "Connection: close", "Connection: keep-alive",
    "Expect: 100-continue", "Origin: chrome-extension://", "Origin: ", "Content-Type: application/json",
    "Trailer: ", ";ext=", "0\r\n\r\n", "http://", "/small", "/prefix", "/ignore", "/twice", "*", "%2F",
    "?", "[::1]", "localhost",
]


# ---------------------------------------------------------------- PDF

def pdf(objects, trailer_extra="", header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    """A document of the given object bodies (1-based), with a right xref."""
    out = bytearray(header)
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += ("trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, trailer_extra, xref)).encode("latin-1")
    return bytes(out)


def stream(dict_entries, data, flate=False):
    if flate:
        data = zlib.compress(data, 9)
        dict_entries += " /Filter /FlateDecode"
    if isinstance(dict_entries, str):
        dict_entries = dict_entries.encode("latin-1")
    return b"<< " + dict_entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_with(content, extra_page="", extra_objects=(), catalog_extra="", flate=False):
    objs = [
        "<< /Type /Catalog /Pages 2 0 R %s>>" % catalog_extra,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> %s>>" % extra_page,
        stream("", content, flate),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    objs.extend(extra_objects)
    return pdf(objs)


def pdf_seeds():
    text = b"BT /F1 12 Tf 72 720 Td (Invoice 1042: wire to routing 021000021 account 123456789) Tj ET"
    seeds = {
        "text": page_with(text),
        "text_flate": page_with(text, flate=True),
        "link": page_with(text, extra_page="/Annots [6 0 R] ", extra_objects=[
            "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] "
            "/A << /S /URI /URI (https://login.evil.example/?u=1) >> >>"]),
        "javascript": page_with(text, catalog_extra="/OpenAction 6 0 R ", extra_objects=[
            "<< /S /JavaScript /JS (app.alert\\('x'\\); this.exportDataObject\\({cName:'a'}\\)) >>"]),
        "embedded_file": page_with(text, catalog_extra="/Names << /EmbeddedFiles << /Names [(a.exe) 6 0 R] >> >> ",
                                   extra_objects=[
                                       "<< /Type /Filespec /F (a.exe) /EF << /F 7 0 R >> >>",
                                       stream("/Type /EmbeddedFile", b"MZ\x90\x00payload")]),
        "xfa_form": page_with(text, catalog_extra="/AcroForm << /Fields [] /XFA 6 0 R >> ", extra_objects=[
            stream("", b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template><subform>"
                       b"<field name='pwd'/></subform></template></xdp:xdp>")]),
        "image": page_with(b"q 10 0 0 10 0 0 cm /Im1 Do Q", extra_page="", extra_objects=[
            stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8", b"\x00\xff\xff\x00")]),
        "info": pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                     "<< /Producer (x) /Author (\xfe\xff\x00A) /CreationDate (D:20260101000000Z) >>"],
                    trailer_extra="/Info 3 0 R "),
        "object_stream": pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                              stream("/Type /ObjStm /N 1 /First 4", b"4 0 << /A (b) >>", True)]),
        "broken_xref": page_with(text).replace(b"startxref\n", b"startxref\n9"),
        "no_xref": b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
        "header_only": b"%PDF-1.7\n",
        "empty": b"",
    }
    return seeds


PDF_TOKENS = [
    "%PDF-1.7", "obj", "endobj", "stream\n", "\nendstream", "xref", "trailer", "startxref", "%%EOF",
    "<<", ">>", "[", "]", "/Type", "/Catalog", "/Pages", "/Page", "/Kids", "/Count", "/Contents",
    "/Length", "/Filter", "/FlateDecode", "/ASCIIHexDecode", "/ASCII85Decode", "/LZWDecode",
    "/DCTDecode", "/ObjStm", "/XRef", "/Root", "/Info", "/Annots", "/URI", "/S", "/A",
    "/JavaScript", "/JS", "/OpenAction", "/AA", "/Launch", "/EmbeddedFiles", "/EmbeddedFile",
    "/Filespec", "/EF", "/Names", "/AcroForm", "/XFA", "/XObject", "/Image", "/Width", "/Height",
    "/BitsPerComponent", "/ColorSpace", "/DeviceRGB", "/Font", "/FontFile2", "/FontMatrix",
    "/Encrypt", "/Prev", "/Size", "BT", "ET", "Tj", "TJ", "Tf", "Td", "Do", "cm", " 0 R", "null",
    "true", "(", ")", "\\", "<", ">", "#",
]


# ---------------------------------------------------------------- output

def write_corpus(out, target, seeds):
    d = os.path.join(out, "corpus", target)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    items = seeds.items() if isinstance(seeds, dict) else ((f"{i:02d}", s) for i, s in enumerate(seeds))
    for name, data in items:
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def dict_line(token):
    b = token.encode("utf-8") if isinstance(token, str) else token
    esc = "".join(chr(c) if 0x20 <= c < 0x7F and c not in (0x22, 0x5C) else "\\x%02X" % c for c in b)
    return f'"{esc}"'


def write_dict(out, name, tokens):
    os.makedirs(os.path.join(out, "dict"), exist_ok=True)
    seen, lines = set(), []
    for t in tokens:
        if t not in seen:
            seen.add(t)
            lines.append(dict_line(t))
    with open(os.path.join(out, "dict", name + ".dict"), "w", encoding="ascii") as f:
        f.write("# Written by fuzz/make_seeds.py.\n" + "\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    write_corpus(out, "json", JSON_SEEDS)
    write_corpus(out, "url", URL_SEEDS)
    write_corpus(out, "page_signals", page_signal_seeds())
    write_corpus(out, "policy", policy_seeds())
    write_corpus(out, "siem_config", SIEM_CONFIG_SEEDS)
    write_corpus(out, "siem_event", SIEM_EVENT_SEEDS)
    write_corpus(out, "http_request", http_seeds())
    write_corpus(out, "pdf", pdf_seeds())

    write_dict(out, "json", JSON_TOKENS)
    write_dict(out, "url", URL_TOKENS)
    write_dict(out, "page_signals", JSON_TOKENS + [f'"{k}"' for k in page_signal_keys()])
    write_dict(out, "policy", JSON_TOKENS + [f'"{k}"' for k in policy_keys()])
    write_dict(out, "siem", JSON_TOKENS + [f'"{k}"' for k in SIEM_KEYS])
    write_dict(out, "http", HTTP_TOKENS)
    write_dict(out, "pdf", PDF_TOKENS)


if __name__ == "__main__":
    main()
