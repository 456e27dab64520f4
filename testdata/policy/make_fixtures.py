#!/usr/bin/env python3
"""Makes the policy fixtures of tests/agent/policy_test.cpp and tests/e2e.

full.json    every key of the policy file, in record order, each set to a
             value that differs from its default (integers numbered from 1,
             booleans the opposite of their default, lists and maps naming
             their key), so that a key the decoder does not know shows up as
             a default where the fixture has a value.
agent.json   the end-to-end tests' policy, also a small working policy.

Run from this folder: python3 make_fixtures.py
"""
import json
from collections import OrderedDict

# Every key path in record order, with its kind.
KEYS = [
    ("version", "int"),
    ("ml", "record"),
    ("ml.enabled", "bool"),
    ("ml.ml_boost_max", "int"),
    ("ml.fail_open", "bool"),
    ("thresholds", "record"),
    ("thresholds.block", "int"),
    ("thresholds.warn", "int"),
    ("allowlist", "record"),
    ("allowlist.etld_plus_one", "list"),
    ("allowlist.idp", "list"),
    ("allowlist.allow_suffix", "list"),
    ("allowlist.file_path_prefixes", "list"),
    ("webmail_domains", "list"),
    ("purge_lookback_days", "int"),
    ("safelinks_detection_enabled", "bool"),
    ("speculative_autopurge_enabled", "bool"),
    ("speculative_autopurge_rate_limit_per_hour", "int"),
    ("tenant_domains", "list"),
    ("denylist", "record"),
    ("denylist.domains", "list"),
    ("denylist.keywords_in_url", "list"),
    ("heuristics", "record"),
    ("heuristics.long_url_min", "int"),
    ("heuristics.long_url_weight", "int"),
    ("heuristics.legit_keywords", "list"),
    ("heuristics.legit_keyword_bonus", "int"),
    ("heuristics.login_keywords", "list"),
    ("heuristics.non_login_bonus", "int"),
    ("heuristics.redirect_param_names", "list"),
    ("heuristics.internal_redirect_bonus", "int"),
    ("heuristics.mfa_keywords", "list"),
    ("heuristics.mfa_bonus", "int"),
    ("heuristics.script_ext", "list"),
    ("heuristics.script_ext_penalty", "int"),
    ("heuristics.high_assurance_tld_softening", "record"),
    ("heuristics.high_assurance_tld_softening.enabled", "bool"),
    ("heuristics.high_assurance_tld_softening.suffixes", "list"),
    ("heuristics.high_assurance_tld_softening.softening_weight", "int"),
    ("heuristics.high_assurance_tld_softening.backoff_on_strong_signals", "bool"),
    ("heuristics.restricted_brand_tld_context", "record"),
    ("heuristics.restricted_brand_tld_context.enabled", "bool"),
    ("heuristics.restricted_brand_tld_context.suffixes", "list"),
    ("heuristics.restricted_brand_tld_context.suppress_impersonation_tags", "bool"),
    ("heuristics.restricted_brand_tld_context.soften_ml", "bool"),
    ("heuristics.restricted_brand_tld_context.softening_weight", "int"),
    ("heuristics.restricted_brand_tld_context.backoff_on_strong_signals", "bool"),
    ("heuristics.oidc_protocol_context", "record"),
    ("heuristics.oidc_protocol_context.enabled", "bool"),
    ("heuristics.oidc_protocol_context.min_markers", "int"),
    ("heuristics.script_obfuscation_min_inline_b64_count", "int"),
    ("heuristics.script_obfuscation_min_inline_b64_len", "int"),
    ("heuristics.script_obfuscation_require_login", "bool"),
    ("heuristics.script_obfuscation_require_untrusted", "bool"),
    ("heuristics.atob_obfuscation_min_count", "int"),
    ("heuristics.atob_obfuscation_min_len", "int"),
    ("heuristics.script_obfuscation_volume_threshold", "int"),
    ("heuristics.page_penalties", "map_int"),
    ("heuristics.file_url_high_fidelity_keep", "list"),
    ("heuristics.brand_tokens", "list"),
    ("heuristics.brand_text_min_hits", "int"),
    ("heuristics.social_brand_bonus", "int"),
    ("heuristics.brand_assets_allow_tokens", "list"),
    ("heuristics.brand_mismatch_suppress_on_federated", "bool"),
    ("heuristics.brand_mismatch_min_federated_signals", "int"),
    ("heuristics.login_iframe_soften_min_federated_signals", "int"),
    ("heuristics.login_iframe_soften_divisor", "int"),
    ("heuristics.brand_family_min_hits", "int"),
    ("heuristics.brand_aggregator_min_families", "int"),
    ("heuristics.brand_aggregator_soften_divisor", "int"),
    ("heuristics.deep_app_bonus", "int"),
    ("heuristics.deep_app_min_first_party_hosts", "int"),
    ("heuristics.deep_app_max_third_party_hosts", "int"),
    ("heuristics.legit_evidence", "record"),
    ("heuristics.legit_evidence.marketing_vendor_threshold", "int"),
    ("heuristics.legit_evidence.marketing_stack_bonus", "int"),
    ("heuristics.legit_evidence.cookie_consent_bonus", "int"),
    ("heuristics.legit_evidence.service_worker_bonus", "int"),
    ("heuristics.legit_evidence.mobile_banner_bonus", "int"),
    ("heuristics.legit_evidence.mobile_deeplink_bonus", "int"),
    ("heuristics.legit_evidence.schema_org_bonus", "int"),
    ("heuristics.legit_evidence.payment_processor_bonus", "int"),
    ("heuristics.legit_evidence.max_total_legit_bonus", "int"),
    ("heuristics.legit_evidence.brand_mismatch_suppress_on_legit", "bool"),
    ("heuristics.legit_evidence.brand_mismatch_min_legit_signals", "int"),
    ("heuristics.legit_evidence.login_on_untrusted_soften_on_legit", "bool"),
    ("heuristics.legit_evidence.login_on_untrusted_min_legit_signals", "int"),
    ("heuristics.legit_evidence.login_on_untrusted_soften_divisor", "int"),
    ("heuristics.legit_evidence.login_on_untrusted_soften_no_credentials", "bool"),
    ("heuristics.legit_evidence.login_on_untrusted_no_credentials_divisor", "int"),
    ("heuristics.legit_evidence.login_on_untrusted_soften_cms_divisor", "int"),
    ("heuristics.legit_evidence.google_ads_landing_bonus", "int"),
    ("heuristics.legit_evidence.google_ads_landing_with_login_bonus", "int"),
    ("heuristics.legit_evidence.heavy_marketing_bonus", "int"),
    ("heuristics.legit_evidence.ad_infrastructure_bonus", "int"),
    ("heuristics.legit_evidence.ad_infrastructure_min_ssps", "int"),
    ("heuristics.legit_evidence.apm_monitoring_bonus", "int"),
    ("heuristics.legit_evidence.privacy_consent_bonus", "int"),
    ("heuristics.legit_evidence.pwa_manifest_bonus", "int"),
    ("heuristics.legit_evidence.framework_deploy_bonus", "int"),
    ("heuristics.legit_evidence.structured_data_rich_bonus", "int"),
    ("heuristics.legit_evidence.grace_window_suppression", "record"),
    ("heuristics.legit_evidence.grace_window_suppression.enabled", "bool"),
    ("heuristics.legit_evidence.grace_window_suppression.min_trusted_signals", "int"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_social_brand", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_deep_first_party", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_federated_sso", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_legit_tier1", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_legit_evidence", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.min_legit_evidence_count", "int"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_legit_marketing_stack", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_cms_first_party", "list"),
    ("heuristics.legit_evidence.grace_window_suppression.suppress_on_known_commerce_platform", "list"),
    ("heuristics.brand_families", "map_list"),
    ("heuristics.site_brand_clusters", "map_list"),
    ("heuristics.site_brand_cluster_bonus", "int"),
    ("heuristics.site_brand_cluster_min_hits", "int"),
    ("heuristics.federated_bonus", "record"),
    ("heuristics.federated_bonus.google", "int"),
    ("heuristics.federated_bonus.microsoft", "int"),
    ("heuristics.federated_bonus.apple", "int"),
    ("heuristics.federated_bonus.oauth_same_site", "int"),
    ("federated_bonus", "record"),
    ("federated_bonus.google", "int"),
    ("federated_bonus.microsoft", "int"),
    ("federated_bonus.apple", "int"),
    ("federated_bonus.oauth_same_site", "int"),
    ("risk_categories", "map_text"),
    ("info_stealer", "record"),
    ("info_stealer.disabled", "bool"),
    ("info_stealer.debug_log", "bool"),
    ("info_stealer.allow_image_prefixes", "list"),
    ("info_stealer.allow_signers", "list"),
    ("info_stealer.containment_enabled", "bool"),
]

# Booleans whose default is true.
TRUE_BY_DEFAULT = {"safelinks_detection_enabled"}


def full_policy():
    root = OrderedDict()
    records = {"": root}
    number = 0
    for path, kind in KEYS:
        parent, _, key = path.rpartition(".")
        holder = records[parent]
        if kind == "record":
            holder[key] = records[path] = OrderedDict()
        elif kind == "int":
            number += 1
            holder[key] = number
        elif kind == "bool":
            holder[key] = path not in TRUE_BY_DEFAULT
        elif kind == "list":
            holder[key] = [path, path.upper()]
        elif kind == "map_int":
            holder[key] = OrderedDict([("a_" + key, 7), ("b_" + key, -3)])
        elif kind == "map_list":
            holder[key] = OrderedDict([("a_" + key, ["x", "y"]), ("b_" + key, [])])
        elif kind == "map_text":
            holder[key] = OrderedDict([("a_" + key, "high"), ("b_" + key, "")])
        else:
            raise ValueError(kind)
    return root


# The end-to-end tests' policy (also a small working policy to start the
# agent with): the classifier on with a boost of up to 40, thresholds 70 and
# 40, example.com allowlisted, ".js" paths penalised on throwaway hosts.
AGENT = OrderedDict([
    ("version", 1),
    ("ml", OrderedDict([("enabled", True), ("ml_boost_max", 40), ("fail_open", True)])),
    ("thresholds", OrderedDict([("block", 70), ("warn", 40)])),
    ("allowlist", OrderedDict([("etld_plus_one", ["example.com"])])),
    ("webmail_domains", ["mail.example.com"]),
    ("heuristics", OrderedDict([("script_ext", ["js"]), ("script_ext_penalty", 20)])),
    ("info_stealer", OrderedDict([("disabled", True)])),
])


def main():
    with open("full.json", "w") as f:
        json.dump(full_policy(), f, indent=2)
        f.write("\n")
    with open("agent.json", "w") as f:
        json.dump(AGENT, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
