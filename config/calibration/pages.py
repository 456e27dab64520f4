"""Page reports for the calibration: one hostile report per weighted page
tag, each carrying its finding alone where the heuristics allow it (where
a finding always comes with a companion the fixture names both), and a few
ordinary pages written for it.

Reports are written with the member names of the page report; `report`
turns them into the JSON keys the agent reads (the first key of each field
in src/records/page_signal_fields.h)."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIELDS = os.path.join(ROOT, "src", "records", "page_signal_fields.h")

# An ordinary-looking page: the classifier gives its host a probability whose
# boost is 0, so a verdict shows the weights alone.
URL = "https://www.northwind.com/account/signin"


def field_keys():
    """{member: first JSON key} of the page report's fields."""
    with open(FIELDS) as f:
        text = f.read().replace("\\\n", " ")
    keys = {}
    for m in re.finditer(r'X\(\d+,\s*(\w+),\s*(\w+)((?:,\s*"[^"]*")*)\)', text):
        member, _, rest = m.groups()
        names = re.findall(r'"([^"]*)"', rest)
        if names:
            keys[member] = names[0]
    return keys


KEYS = field_keys()


def report(members):
    """The JSON page report of a dict of members."""
    out = {}
    for member, value in members.items():
        if member not in KEYS:
            raise SystemExit("page report: no field %s in %s" % (member, FIELDS))
        out[KEYS[member]] = value
    return out


class Page:
    """One page: what it shows (`name`), its URL and report, and the
    weighted tags it must carry (`weighted`, the tags that add weight; None
    for an ordinary page, which must answer ALLOW whatever it carries)."""

    def __init__(self, name, members, weighted=None, url=URL, note=""):
        self.name, self.members, self.url, self.note = name, members, url, note
        self.weighted = None if weighted is None else sorted(weighted)


def tiered(stem, trigger, confidence, tiers, extra=None, case=str.lower):
    """One page per tier of a tiered family."""
    out = []
    for tier in tiers:
        m = {trigger: True, confidence: case(tier)}
        m.update(extra(tier) if extra else {})
        out.append(Page("%s_%s" % (stem, tier), m, ["%s_%s" % (stem, tier)]))
    return out


def hostile():
    """One report per weighted page tag."""
    P = Page
    pages = [
        P("oauth_off_idp", {"HasOAuthParams": True}, ["oauth_off_idp"]),
        P("login_on_untrusted", {"LooksLogin": True, "PasswordInputCount": 1},
          ["login_on_untrusted"]),
        P("cloud_static_login", {"LooksLogin": True}, ["cloud_static_login"],
          url="https://crm.azurewebsites.net/"),
        P("azure_static_phish", {"LooksLogin": True}, ["cloud_static_login", "azure_static_phish"],
          url="https://northwind.blob.core.windows.net/web/index.html",
          note="a sign-in on Azure storage is also a static cloud sign-in"),
        P("aws_static_phish", {"LooksLogin": True}, ["cloud_static_login", "aws_static_phish"],
          url="https://northwind.s3.amazonaws.com/index.html",
          note="a sign-in on S3 is also a static cloud sign-in"),
        P("gcp_static_phish", {"LooksLogin": True}, ["cloud_static_login", "gcp_static_phish"],
          url="https://northwind.web.app/",
          note="a sign-in on Firebase is also a static cloud sign-in"),
        P("form_action_cross_domain",
          {"Forms": [{"HasPwd": True, "ActionETLD1": "collector-example.net"}]},
          ["form_action_cross_domain"]),
        P("brand_text_mismatch",
          {"LooksLogin": True, "BrandTextHits": {"paypal": 3}}, [],
          note="off: needs heuristics.brand_tokens, which the shipped policy leaves empty"),
        P("brand_asset_mismatch",
          {"LooksLogin": True, "AssetETLD1s": ["paypalobjects.com"]}, [],
          note="off: needs heuristics.brand_tokens, which the shipped policy leaves empty"),
        P("login_iframe",
          {"LoginIframeCrossOrigin": True, "LoginIframeXoETLD1": "frame-example.net"},
          ["login_iframe"]),
        P("overlay_mimic", {"OverlayHint": True}, ["overlay_mimic"]),
        P("brand_impersonation",
          {"LoginIframeCrossOrigin": True, "LoginIframeXoETLD1": "frame-example.net",
           "OverlayHint": True}, ["brand_impersonation", "login_iframe", "overlay_mimic"],
          note="needs a cross-origin login frame under an overlay, each weighed too"),
        P("paste_block", {"HasPasteBlock": True}, ["paste_block"]),
        P("autocomplete_off", {"AutoCompleteOff": True}, ["autocomplete_off"]),
        P("burp_signature", {"BurpSignature": True}, ["burp_signature"]),
        P("anti_debugger", {"AntiDebugger": True}, ["anti_debugger"]),
        P("webdriver_detected", {"WebdriverDetected": True}, ["webdriver_detected"]),
        P("phantomjs_detected", {"PhantomjsDetected": True}, ["phantomjs_detected"]),
        P("devtools_evasion", {"DevtoolsEvasion": True, "AntiDebugHits": 1},
          ["devtools_evasion"]),
        P("copy_protection", {"CopyProtection": True}, ["copy_protection"]),
        P("anti_automation", {"AntiAutomation": True, "ToolRefHits": 1}, ["anti_automation"]),
        P("dangerous_js_usage", {"AntiDebugHits": 2}, ["dangerous_js_usage"]),
        P("script_obfuscation",
          {"InlineScriptIndicators": [{"base64Sequences": 1, "maxLen": 2400}]},
          ["script_obfuscation"]),
        P("atob_obfuscation",
          {"InlineScriptIndicators": [{"base64Sequences": 2, "maxLen": 150}],
           "HasAtobUsage": True}, ["atob_obfuscation"]),
        P("cloudflare_static_phish", {"IsCloudflareStatic": True, "LooksLogin": True},
          ["cloudflare_static_phish"]),
        P("full_viewport_xo_iframe", {"FullViewportXOIframe": True},
          ["full_viewport_xo_iframe"]),
        P("aitm_proxy_pattern", {"FullViewportXOIframe": True},
          ["aitm_proxy_pattern", "full_viewport_xo_iframe"],
          url="https://northwind.pages.dev/",
          note="the full-viewport frame on static cloud hosting is weighed too"),
    ]
    pages += tiered("iframe_shell_kit", "IframeShellKit", "IframeShellConfidence",
                    ["high", "medium", "low"])
    pages += tiered("document_rewrite_phishing", "HasDocumentRewritePhish",
                    "DocumentRewriteConfidence", ["high", "medium", "low"])
    pages += [P("string_charcode_api_construction", {"HasCharCodeApiConstruction": True},
                ["string_charcode_api_construction"])]
    pages += tiered("client_captcha_gate_post_hidden", "HasCaptchaGatePostHidden",
                    "CaptchaGatePostHiddenConfidence", ["high", "medium", "low"])
    local = "file:///C:/Users/alex/Downloads/statement.html"
    pages += [
        P("captcha_gate", {"IsCaptchaGate": True, "LooksLogin": True}, ["captcha_gate"]),
        P("file_protocol_login_iframe",
          {"LoginIframeCrossOrigin": True, "LoginIframeXoETLD1": "frame-example.net"},
          ["file_protocol_login_iframe", "login_iframe"], url=local,
          note="the remote login frame is weighed as a login frame too"),
        P("file_protocol_xo_iframe", {"FullViewportXOIframe": True},
          ["file_protocol_xo_iframe", "full_viewport_xo_iframe"], url=local,
          note="the full-viewport frame is weighed as such too"),
        P("file_protocol_login", {"LooksLogin": True}, ["file_protocol_login"], url=local),
        P("formless_credential_harvest", {"FormlessCredentialHarvest": True},
          ["formless_credential_harvest"]),
        P("suspicious_external_script", {"HasSuspiciousExternalScript": True, "LooksLogin": True},
          ["suspicious_external_script"]),
        P("ms_asset_off_ms_domain", {"HasMsAssetMismatch": True, "LooksLogin": True},
          ["ms_asset_off_ms_domain"]),
        P("ms_css_asset_mismatch", {"HasMsCssAsset": True}, ["ms_css_asset_mismatch"]),
        P("ms_title_impersonation", {"HasMsTitleImpersonation": True},
          ["ms_title_impersonation"]),
        P("ms_logo_css_recreation", {"HasMsLogoCss": True}, ["ms_logo_css_recreation"]),
        P("ms_otp_phishing_high", {"OtpPlaceholderHits": 1, "MsInTitle": True},
          ["ms_otp_phishing_high"]),
        P("ms_otp_phishing_medium",
          {"OtpPlaceholderHits": 1, "MfaImageHits": 1, "LooksLogin": True},
          ["ms_otp_phishing_medium"]),
        P("obfuscated_field_names",
          {"HasObfuscatedFieldNames": True, "LooksLogin": True, "ObfuscatedFieldCount": 2},
          ["obfuscated_field_names"]),
        P("suspicious_exfil_endpoint",
          {"HasSuspiciousExfil": True, "LooksLogin": True, "SuspiciousExfilCount": 2},
          ["suspicious_exfil_endpoint"]),
        P("suspicious_exfil_high_confidence",
          {"HasSuspiciousExfil": True, "LooksLogin": True, "SuspiciousExfilCount": 1,
           "HighConfidenceExfilCount": 1}, ["suspicious_exfil_high_confidence"],
          note="weighed under the key suspicious_exfil_endpoint"),
        P("multi_brand_phishing_kit", {"IsMultiBrandPhishing": True},
          ["multi_brand_phishing_kit"]),
        P("phishing_kit_dom_pattern", {"HasPhishingKitDom": True}, ["phishing_kit_dom_pattern"]),
        P("text_obfuscation", {"HasTextObfuscation": True}, ["text_obfuscation"]),
        P("mfa_impersonation",
          {"HasMfaImpersonation": True, "MfaPhraseHits": 1, "MfaImageHits": 2},
          ["mfa_impersonation"]),
        P("hidden_login_flow", {"HasHiddenLoginFlow": True}, ["hidden_login_flow"]),
        P("github_phish_script", {"HasGitHubPhishScript": True}, ["github_phish_script"]),
        P("browser_in_browser", {"HasBrowserInBrowser": True}, ["browser_in_browser"]),
    ]
    for flag, tag in [("CredentialExfilFormHijack", "credential_exfil_form_hijack"),
                      ("CredentialExfilKeylogger", "credential_exfil_keylogger"),
                      ("CredentialExfilFormjacking", "credential_exfil_formjacking"),
                      ("CredentialExfilHiddenIframe", "credential_exfil_hidden_iframe")]:
        pages.append(P(tag, {"HasCredentialExfil": True, flag: True}, [tag]))
    hml, hm = ["high", "medium", "low"], ["high", "medium"]
    pages += tiered("tech_support_scam", "HasTechSupportScam", "TechSupportConfidence", hml)
    pages += tiered("cryptojacking", "HasCryptojacking", "CryptoConfidence", hml)
    pages += [P("clipboard_crypto_swap", {"HasClipboardHijackRisk": True,
                                          "ClipboardCryptoSwap": True}, ["clipboard_crypto_swap"])]
    pages += tiered("clipboard_hijack", "HasClipboardHijackRisk", "ClipboardConfidence", hml)
    pages += tiered("data_url_smuggling", "HasDataUrlRisk", "DataUrlConfidence", hml)
    pages += tiered("blob_url_smuggling", "HasBlobUrlRisk", "BlobUrlConfidence", hml)
    pages += tiered("javascript_url", "HasJavascriptUrlRisk", "JsUrlMaxSeverity",
                    ["critical"] + hml)
    pages += tiered("clickfix_attack", "HasClickfixAttack", "ClickfixConfidence", hm)
    pages += tiered("blob_url_login", "HasBlobUrlLogin", "BlobUrlLoginConfidence",
                    ["critical", "high", "medium"])
    pages += tiered("credential_exfil_fetch", "HasCredentialExfilFetch",
                    "CredentialExfilFetchConfidence", ["critical", "high", "medium"])
    pages += tiered("apple_brand_impersonation", "HasAppleBrandImpersonation",
                    "AppleBrandConfidence", hm)
    pages += tiered("okta_brand_impersonation", "HasOktaBrandImpersonation",
                    "OktaBrandConfidence", hml)
    pages += tiered("localhost_probing", "HasLocalhostProbing", "LocalhostProbingConfidence", hml)
    pages += tiered("amazon_midway_impersonation", "HasAmazonMidwayImpersonation",
                    "AmazonMidwayConfidence", hml)
    pages += tiered("meta_facebook_impersonation", "HasMetaFacebookImpersonation",
                    "MetaFacebookConfidence", hm)
    pages += tiered("google_gmail_impersonation", "HasGoogleGmailImpersonation",
                    "GoogleGmailConfidence", hm)
    pages += tiered("linkedin_brand_impersonation", "HasLinkedInImpersonation",
                    "LinkedInConfidence", hm)
    pages += tiered("ms_ests_impersonation", "HasMsEstsImpersonation", "MsEstsConfidence", hml)
    pages += tiered("deceptive_title", "HasDeceptiveTitle", "DeceptiveTitleConfidence", hml)
    pages += tiered("random_hex_subdomain", "HasRandomHexSubdomain", "RandomHexConfidence", hm)
    pages += tiered("multi_hex_infra", "HasMultiHexInfra", "MultiHexConfidence", hm)
    pages += tiered("sso_path_impersonation", "HasSSOPathImpersonation", "SSOPathConfidence", hm)
    pages += tiered("devtools_viewport_evasion", "HasDevtoolsViewportEvasion",
                    "DevtoolsViewportConfidence", hm,
                    extra=lambda t: {"DevtoolsHasViewportCheck": True})
    pages += tiered("spa_phishing_kit", "HasSPAPhishingKit", "SPAPhishingConfidence", hml)
    pages += tiered("aitm_toolkit_url", "HasAiTMToolkitUrl", "AiTMToolkitConfidence", hm)
    pages += tiered("bitm_attack", "HasBitmAttack", "BitmConfidence", hml,
                    extra=lambda t: {"BitmHasNovnc": True})
    pages += tiered("client_captcha_gate", "HasClientSideCaptchaGate", "CaptchaGateConfidence",
                    hml)
    pages += tiered("document_lure_gate", "HasCrossOriginCredRedirect", "CredRedirectConfidence",
                    hml, extra=lambda t: {"CredRedirectHasCredParam": True})
    pages += tiered("invisible_unicode_obfuscation", "HasInvisibleUnicodeObfuscation",
                    "InvisUnicodeConfidence", hml)
    pages += [
        P("cajipay_payment_fraud_low", {"HasCajipayGateway": True},
          ["cajipay_payment_fraud_low"]),
        P("cajipay_payment_fraud_medium",
          {"HasCajipayGateway": True, "HasChineseDevComments": True},
          ["cajipay_payment_fraud_medium"]),
        P("cajipay_payment_fraud_high",
          {"HasCajipayGateway": True, "HasChineseDevComments": True, "HasCJIframeListener": True},
          ["cajipay_payment_fraud_high", "cj_payment_kit_signature"],
          note="a third indicator is a frame listener or a skimmer frame, each weighed too"),
        P("cloudkeeper_skimmer_high", {"HasCloudkeeperIframe": True},
          ["cloudkeeper_skimmer_high", "cajipay_payment_fraud_low"],
          note="the skimmer frame is one gateway-kit indicator too"),
        P("cj_payment_kit_signature", {"HasCJIframeListener": True},
          ["cj_payment_kit_signature", "cajipay_payment_fraud_low"],
          note="the frame listener is one gateway-kit indicator too"),
        P("xo_iframe_redirect_skimmer_high",
          {"HasXOIframeParentRedirect": True, "FullViewportXOIframe": True},
          ["xo_iframe_redirect_skimmer_high", "full_viewport_xo_iframe"],
          note="the full-viewport frame is weighed as such too"),
        P("xo_iframe_redirect_skimmer_medium", {"HasXOIframeParentRedirect": True},
          ["xo_iframe_redirect_skimmer_medium"]),
        P("github_payment_icons_medium", {"HasGithubPaymentIcons": True},
          ["github_payment_icons_medium"]),
        P("wc_checkout_unknown_processor_medium", {"IsWoocommerceCheckout": True},
          ["wc_checkout_unknown_processor_medium"]),
        P("platform_mismatch_medium", {"HasPlatformMismatch": True},
          ["platform_mismatch_medium"]),
        P("hidden_urgency_content_medium",
          {"HasHiddenUrgencyContent": True, "UrgencyPhraseCount": 2},
          ["hidden_urgency_content_medium"]),
        P("hidden_urgency_content_low",
          {"HasHiddenUrgencyContent": True, "UrgencyPhraseCount": 1},
          ["hidden_urgency_content_low"]),
    ]
    pages += tiered("device_code_phishing", "HasDeviceCodePhishing",
                    "DeviceCodePhishingConfidence", hml, case=str)
    for flag, tag in [("HasCrossBrandLure", "device_code_cross_brand_lure"),
                      ("HasCopyPasteInstructions", "device_code_copy_paste_instructions"),
                      ("HasNoCredentialInputs", "device_code_no_credential_inputs")]:
        pages.append(P(tag, {"HasDeviceCodePhishing": True, flag: True}, [tag],
                       note="beside a device-code finding of no tier"))
    pages += [
        P("device_code_phishing_structural", {"HasDeviceCodeStructuralPattern": True},
          ["device_code_phishing_structural"]),
        P("ms_user_code_off_ms_domain", {"HasMsUserCodeOffMsDomain": True},
          ["ms_user_code_off_ms_domain"]),
        P("device_code_copy_affordance", {"HasDeviceCodeCopyAffordance": True},
          ["device_code_copy_affordance"]),
    ]
    pages += tiered("gov_impersonation", "HasGovImpersonation", "GovImpersonationConfidence", hml,
                    extra=lambda t: {"GovHasSealLogo": True}, case=str)
    pages += [
        P("gov_kit_sailors_span", {"HasGovImpersonation": True, "GovKitSailorsSpan": True},
          ["gov_kit_sailors_span"], note="beside a government finding of no tier"),
        P("gov_trust_banner_clone", {"HasGovImpersonation": True, "GovHasTrustBanner": True},
          ["gov_trust_banner_clone"], note="beside a government finding of no tier"),
    ]
    pages += tiered("malvertising_tss_funnel", "HasMalvertisingTssFunnel",
                    "MalvertisingTssFunnelConfidence", hml)
    return pages


def ordinary():
    """Ordinary pages written for the calibration: what a site's own pages
    show that the heuristics also see. None may warn."""
    P = Page
    own_form = [{"HasPwd": True, "ActionETLD1": "northwind.com"}]
    return [
        P("a site's own sign-in: password form to itself, autocomplete off, paste blocked",
          {"LooksLogin": True, "HasPassword": True, "PasswordInputCount": 1, "Forms": own_form,
           "AutoCompleteOff": True, "HasPasteBlock": True, "HasCookieConsent": True}),
        P("a sign-in with a captcha and a bot check (webdriver)",
          {"LooksLogin": True, "HasPassword": True, "PasswordInputCount": 1, "Forms": own_form,
           "IsCaptchaGate": True, "HasCaptcha": True, "WebdriverDetected": True}),
        P("a web app on Azure App Service with its sign-in",
          {"LooksLogin": True, "HasPassword": True, "PasswordInputCount": 1,
           "Forms": [{"HasPwd": True, "ActionETLD1": "contoso-crm.azurewebsites.net"}]},
          url="https://contoso-crm.azurewebsites.net/Account/Login"),
        P("a page behind an OAuth sign-in redirect, autocomplete off",
          {"HasOAuthParams": True, "AutoCompleteOff": True},
          url="https://www.northwind.com/callback?state=a1&code=b2"),
        P("a checkout of a shop that bundles its fonts as Base64 and blocks copying",
          {"InlineScriptIndicators": [{"base64Sequences": 1, "maxLen": 900}],
           "CopyProtection": True, "HasPaymentProcessor": True}),
    ]


def issue_example():
    """The look-alike sign-in page of the report that asked for shipped
    weights: its password form posts to another domain, paste is blocked and
    autocomplete off."""
    return Page("look-alike sign-in: password form to another domain, paste blocked, "
                "autocomplete off",
                {"LooksLogin": True, "HasPassword": True, "PasswordInputCount": 1,
                 "Forms": [{"HasPwd": True, "ActionETLD1": "secure-verify-login.com"}],
                 "HasPasteBlock": True, "AutoCompleteOff": True},
                ["autocomplete_off", "form_action_cross_domain", "login_on_untrusted",
                 "paste_block"],
                url="https://chase-verify.com/login")
