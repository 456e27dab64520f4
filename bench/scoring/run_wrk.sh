#!/bin/sh
# "/score" with a 50 KB page report against "/healthz" on the same running
# agent, in one run: wrk, 8 connections each, one after the other.
# The agent runs in the console with the fixture model (the classifier on),
# a policy that weighs every page-family tag, and ProgramData and HOME in a
# temporary folder; it writes its log file as in service (its console copy
# goes to /dev/null).
#
# Usage: [WRK_THREADS=4] bench/scoring/run_wrk.sh [build-dir] [seconds]
#   build-dir: a Release build with -DPELAGRIN_BENCH=ON, default build/release
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
secs=${2:-10}
agent=$build/src/agent/pelagrin-agent
bench=$build/bench/scoring/score_bench
for f in "$agent" "$bench"; do
  [ -x "$f" ] || { echo "missing $f (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }
done
. "$root/bench/agent.sh"

make_temp

# The fixture policy with every page-family tag weighed.
python3 - "$root/testdata/policy/agent.json" "$tmp/policy.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
tiers = ["tech_support_scam", "cryptojacking", "clipboard_hijack", "data_url_smuggling",
         "blob_url_smuggling", "javascript_url", "clickfix_attack", "blob_url_login",
         "credential_exfil_fetch", "apple_brand_impersonation", "okta_brand_impersonation",
         "localhost_probing", "amazon_midway_impersonation", "meta_facebook_impersonation",
         "google_gmail_impersonation", "linkedin_brand_impersonation", "ms_ests_impersonation",
         "deceptive_title", "random_hex_subdomain", "multi_hex_infra", "sso_path_impersonation",
         "devtools_viewport_evasion", "spa_phishing_kit", "aitm_toolkit_url", "bitm_attack",
         "client_captcha_gate", "document_lure_gate", "invisible_unicode_obfuscation",
         "device_code_phishing", "gov_impersonation", "malvertising_tss_funnel"]
pen = {t + s: 5 for t in tiers for s in ("_critical", "_high", "_medium", "_low")}
for t in ["formless_credential_harvest", "suspicious_external_script", "ms_asset_off_ms_domain",
          "ms_css_asset_mismatch", "ms_title_impersonation", "ms_logo_css_recreation",
          "ms_otp_phishing_high", "obfuscated_field_names", "suspicious_exfil_endpoint",
          "phishing_kit_dom_pattern", "text_obfuscation", "hidden_login_flow",
          "clipboard_crypto_swap", "cajipay_payment_fraud_high", "cloudkeeper_skimmer_high",
          "gov_trust_banner_clone", "device_code_phishing_structural"]:
    pen[t] = 5
p["heuristics"]["page_penalties"] = pen
json.dump(p, open(sys.argv[2], "w"))
PY

"$bench" --body 51200 > "$tmp/body.json"
cat > "$tmp/score.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$tmp/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA

start_agent "$agent" "$root/testdata/urlmodel/constant.onnx" "$tmp/policy.json" "$tmp"
port=$agent_port
echo "body: $(wc -c < "$tmp/body.json") bytes"
curl -fsS -X POST -H 'Content-Type: application/json' --data-binary "@$tmp/body.json" \
  "http://127.0.0.1:$port/score" | head -c 300
echo

run() {  # name wrk-args...
  name=$1
  shift
  echo "== $name"
  wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency "$@" | tee "$tmp/$name.out"
}
run healthz "http://127.0.0.1:$port/healthz"
run score -s "$tmp/score.lua" "http://127.0.0.1:$port/score"

rps() { awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" {print $2}' "$tmp/$1.out"; }
echo
echo "healthz: $(rps healthz) req/s, p99 $(p99 healthz)"
echo "score:   $(rps score) req/s, p99 $(p99 score)"
awk -v a="$(rps score)" -v b="$(rps healthz)" \
  'BEGIN { printf "score/healthz: %.2f (target >= 0.40)\n", a / b }'
