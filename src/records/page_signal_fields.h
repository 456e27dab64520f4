// The page report's fields, in record order: place, member name, reader,
// and the JSON keys the reader tries, in order. The record (page_signals.h),
// its decoder and the by-name descriptors are all generated from this list;
// edit a field here and nowhere else.
//
// Readers (see PageSignalReader in page_signals.h for each rule):
//   Flag, Count, CountNumbersOnly, SocialBrandHits, Text, TextLower,
//   ListLower, ListTrimLower, ListAsSent, CountMap, Number, IntList,
//   Forms, Indicators; Derived (computed after decoding, no key) and
//   Scoring (set while scoring, no key).
#pragma once

// X(number, member, reader, keys...)
#define PELAGRIN_PAGE_SIGNAL_FIELDS(X)                                                             \
  X(1, Host, TextLower, "Host", "host")                                                            \
  X(2, PageETLD1, TextLower, "PageETLD1", "page_etld1")                                            \
  X(3, LooksLogin, Flag, "LooksLogin", "looks_login", "looksLogin")                                \
  X(4, HasLoginVerb, Flag, "HasLoginVerb", "hasLoginVerb")                                         \
  X(5, AssetETLD1s, ListLower, "AssetETLD1s", "asset_etld1s")                                      \
  X(6, Forms, Forms, "forms", "Forms")                                                             \
  X(7, ResourceETLD1s, ListLower, "ResourceETLD1s", "resource_etld1s")                             \
  X(8, OverlayHint, Flag, "OverlayHint", "overlayHint")                                            \
  X(9, HasPasteBlock, Flag, "HasPasteBlock", "hasPasteBlock")                                      \
  X(10, AutoCompleteOff, Flag, "AutoCompleteOff", "autoCompleteOff")                               \
  X(11, HasOAuthParams, Flag, "HasOAuthParams", "hasOAuthParams")                                  \
  X(12, Punycode, Flag, "Punycode", "punycode")                                                    \
  X(13, BurpSignature, Flag, "burp_signature")                                                     \
  X(14, AntiDebugger, Flag, "anti_debugger")                                                       \
  X(15, WebdriverDetected, Flag, "webdriver_detected")                                             \
  X(16, PhantomjsDetected, Flag, "phantomjs_detected")                                             \
  X(17, HasPassword, Flag, "has_password", "HasPassword")                                          \
  X(18, HasUserLike, Flag, "has_user_like", "HasUserLike")                                         \
  X(19, HasAntiDebug, Flag, "hasAntiDebug")                                                        \
  X(20, AntiDebugHits, CountNumbersOnly, "antiDebugHits")                                          \
  X(21, ToolRefHits, CountNumbersOnly, "toolRefHits")                                              \
  X(22, AutomationHints, CountNumbersOnly, "automationHints")                                      \
  X(23, LoginIframeCrossOrigin, Flag, "LoginIframeCrossOrigin", "login_iframe_xo")                 \
  X(24, DevtoolsEvasion, Flag, "devtools_evasion")                                                 \
  X(25, CopyProtection, Flag, "copy_protection")                                                   \
  X(26, AntiAutomation, Flag, "anti_automation")                                                   \
  X(27, FullViewportXOIframe, Flag, "full_viewport_xo_iframe", "FullViewportXOIframe")             \
  X(28, IframeHostETLD1, TextLower, "iframe_host_etld1", "IframeHostETLD1")                        \
  X(29, LoginIframeXoETLD1, TextLower, "login_iframe_xo_etld1", "LoginIframeXoETLD1")              \
  X(30, HasCaptcha, Flag, "has_captcha", "HasCaptcha")                                             \
  X(31, IsCaptchaGate, Flag, "is_captcha_gate", "IsCaptchaGate")                                   \
  X(32, HasAtobUsage, Flag, "has_atob_usage", "HasAtobUsage")                                      \
  X(33, HasRandomizedNames, Flag, "has_randomized_names", "HasRandomizedNames")                    \
  X(34, IsCloudflareStatic, Flag, "is_cloudflare_static", "IsCloudflareStatic")                    \
  X(35, IsAzureStatic, Flag, "is_azure_static", "IsAzureStatic")                                   \
  X(36, IsAWSStatic, Flag, "is_aws_static", "IsAWSStatic")                                         \
  X(37, IsGCPStatic, Flag, "is_gcp_static", "IsGCPStatic")                                         \
  X(38, IframeShellKit, Flag, "iframe_shell_kit", "IframeShellKit")                                \
  X(39, IframeShellConfidence, TextLower, "iframe_shell_confidence", "IframeShellConfidence")      \
  X(40, IframeShellSrcKind, TextLower, "iframe_shell_src_kind", "IframeShellSrcKind")              \
  X(41, IframeShellFixedPosition, Flag, "iframe_shell_fixed_position", "IframeShellFixedPosition") \
  X(42, IframeShellAtTopLeft, Flag, "iframe_shell_at_top_left", "IframeShellAtTopLeft")            \
  X(43, IframeShellMeaningfulSiblings, Count, "iframe_shell_meaningful_siblings",                  \
    "IframeShellMeaningfulSiblings")                                                               \
  X(44, HasDocumentRewritePhish, Flag, "has_document_rewrite_phish", "HasDocumentRewritePhish")    \
  X(45, DocumentRewriteSource, Text, "document_rewrite_source", "DocumentRewriteSource")           \
  X(46, DocumentRewriteConfidence, TextLower, "document_rewrite_confidence",                       \
    "DocumentRewriteConfidence")                                                                   \
  X(47, DocumentRewriteFullViewportIframe, Flag, "document_rewrite_full_viewport_iframe",          \
    "DocumentRewriteFullViewportIframe")                                                           \
  X(48, DocumentRewritePasswordInput, Flag, "document_rewrite_password_input",                     \
    "DocumentRewritePasswordInput")                                                                \
  X(49, DocumentRewriteBrandLogin, Flag, "document_rewrite_brand_login",                           \
    "DocumentRewriteBrandLogin")                                                                   \
  X(50, DocumentRewriteDeviceCode, Flag, "document_rewrite_device_code",                           \
    "DocumentRewriteDeviceCode")                                                                   \
  X(51, DocumentRewriteMFA, Flag, "document_rewrite_mfa", "DocumentRewriteMFA")                    \
  X(52, DocumentRewriteIndicatorCount, Count, "document_rewrite_indicator_count",                  \
    "DocumentRewriteIndicatorCount")                                                               \
  X(53, HasCharCodeApiConstruction, Flag, "has_charcode_api_construction",                         \
    "HasCharCodeApiConstruction")                                                                  \
  X(54, CharCodeApiSource, Text, "charcode_api_source", "CharCodeApiSource")                       \
  X(55, CharCodeApiChainCount, Count, "charcode_api_chain_count", "CharCodeApiChainCount")         \
  X(56, CharCodeApiLongestChain, Count, "charcode_api_longest_chain", "CharCodeApiLongestChain")   \
  X(57, HasCaptchaGatePostHidden, Flag, "has_captcha_gate_post_hidden",                            \
    "HasCaptchaGatePostHidden")                                                                    \
  X(58, CaptchaGatePostHiddenConfidence, TextLower, "captcha_gate_post_hidden_confidence",         \
    "CaptchaGatePostHiddenConfidence")                                                             \
  X(59, CaptchaGatePostHiddenFullViewportIframe, Flag,                                             \
    "captcha_gate_post_hidden_full_viewport_iframe", "CaptchaGatePostHiddenFullViewportIframe")    \
  X(60, CaptchaGatePostHiddenPasswordInput, Flag, "captcha_gate_post_hidden_password_input",       \
    "CaptchaGatePostHiddenPasswordInput")                                                          \
  X(61, CaptchaGatePostHiddenBrandLogin, Flag, "captcha_gate_post_hidden_brand_login",             \
    "CaptchaGatePostHiddenBrandLogin")                                                             \
  X(62, CaptchaGatePostHiddenDeviceCode, Flag, "captcha_gate_post_hidden_device_code",             \
    "CaptchaGatePostHiddenDeviceCode")                                                             \
  X(63, CaptchaGatePostHiddenMFA, Flag, "captcha_gate_post_hidden_mfa",                            \
    "CaptchaGatePostHiddenMFA")                                                                    \
  X(64, CaptchaGatePostHiddenIndicatorCount, Count, "captcha_gate_post_hidden_indicator_count",    \
    "CaptchaGatePostHiddenIndicatorCount")                                                         \
  X(65, CaptchaGatePostHiddenCharCodeObfuscation, Flag,                                            \
    "captcha_gate_post_hidden_charcode_obfuscation", "CaptchaGatePostHiddenCharCodeObfuscation")   \
  X(66, CaptchaGatePostHiddenCharCodeChainCount, Count,                                            \
    "captcha_gate_post_hidden_charcode_chain_count", "CaptchaGatePostHiddenCharCodeChainCount")    \
  X(67, FormlessCredentialHarvest, Flag, "formless_credential_harvest",                            \
    "FormlessCredentialHarvest")                                                                   \
  X(68, FormCount, Count, "form_count", "FormCount")                                               \
  X(69, HasSuspiciousExternalScript, Flag, "has_suspicious_external_script",                       \
    "HasSuspiciousExternalScript")                                                                 \
  X(70, SuspiciousScriptCount, Count, "suspicious_script_count", "SuspiciousScriptCount")          \
  X(71, HasMsAssetMismatch, Flag, "has_ms_asset_mismatch", "HasMsAssetMismatch")                   \
  X(72, MsAssetCount, Count, "ms_asset_count", "MsAssetCount")                                     \
  X(73, HasMsCssAsset, Flag, "has_ms_css_asset", "HasMsCssAsset")                                  \
  X(74, HasMsTitleImpersonation, Flag, "has_ms_title_impersonation", "HasMsTitleImpersonation")    \
  X(75, MsTitlePattern, Text, "ms_title_pattern", "MsTitlePattern")                                \
  X(76, MsInTitle, Flag, "ms_in_title", "MsInTitle")                                               \
  X(77, HasMsLogoCss, Flag, "has_ms_logo_css", "HasMsLogoCss")                                     \
  X(78, MsColorCount, Count, "ms_color_count", "MsColorCount")                                     \
  X(79, OtpPlaceholderHits, Count, "otp_placeholder_hits", "OtpPlaceholderHits")                   \
  X(80, OtpPlaceholderHitsHidden, Count, "otp_placeholder_hits_hidden",                            \
    "OtpPlaceholderHitsHidden")                                                                    \
  X(81, HasPaymentFormFields, Flag, "has_payment_form_fields", "HasPaymentFormFields")             \
  X(82, PaymentFieldTotal, Count, "payment_field_total", "PaymentFieldTotal")                      \
  X(83, HasObfuscatedFieldNames, Flag, "has_obfuscated_field_names", "HasObfuscatedFieldNames")    \
  X(84, ObfuscatedFieldCount, Count, "obfuscated_field_count", "ObfuscatedFieldCount")             \
  X(85, HasSuspiciousExfil, Flag, "has_suspicious_exfil", "HasSuspiciousExfil")                    \
  X(86, SuspiciousExfilCount, Count, "suspicious_exfil_count", "SuspiciousExfilCount")             \
  X(87, HighConfidenceExfilCount, Count, "high_confidence_exfil_count",                            \
    "HighConfidenceExfilCount")                                                                    \
  X(88, IsMultiBrandPhishing, Flag, "is_multi_brand_phishing", "IsMultiBrandPhishing")             \
  X(89, MultiBrandCount, Count, "multi_brand_count", "MultiBrandCount")                            \
  X(90, MultiBrandList, ListAsSent, "multi_brand_list")                                            \
  X(91, HasPhishingKitDom, Flag, "has_phishing_kit_dom", "HasPhishingKitDom")                      \
  X(92, KitIdHits, Count, "kit_id_hits", "KitIdHits")                                              \
  X(93, KitClassHits, Count, "kit_class_hits", "KitClassHits")                                     \
  X(94, KitJsHits, Count, "kit_js_hits", "KitJsHits")                                              \
  X(95, HasTextObfuscation, Flag, "has_text_obfuscation", "HasTextObfuscation")                    \
  X(96, EmptyTagBreaks, Count, "empty_tag_breaks", "EmptyTagBreaks")                               \
  X(97, HasMfaImpersonation, Flag, "has_mfa_impersonation", "HasMfaImpersonation")                 \
  X(98, MfaPhraseHits, Count, "mfa_phrase_hits", "MfaPhraseHits")                                  \
  X(99, MfaImageHits, Count, "mfa_image_hits", "MfaImageHits")                                     \
  X(100, HasCmsFirstPartyLogin, Flag, "has_cms_first_party_login", "HasCmsFirstPartyLogin")        \
  X(101, HasKnownCommercePlatform, Flag, "has_known_commerce_platform",                            \
    "HasKnownCommercePlatform")                                                                    \
  X(102, CommercePlatform, Text, "commerce_platform", "CommercePlatform")                          \
  X(103, CmsPlatform, Text, "cms_platform", "CmsPlatform")                                         \
  X(104, HasHiddenLoginFlow, Flag, "has_hidden_login_flow", "HasHiddenLoginFlow")                  \
  X(105, HiddenPasswordSections, Count, "hidden_password_sections", "HiddenPasswordSections")      \
  X(106, TotalHiddenSections, Count, "total_hidden_sections", "TotalHiddenSections")               \
  X(107, HasGitHubPhishScript, Flag, "has_github_phish_script", "HasGitHubPhishScript")            \
  X(108, GitHubPhishScriptURL, Text, "github_phish_script_url", "GitHubPhishScriptURL")            \
  X(109, HasBrowserInBrowser, Flag, "has_browser_in_browser", "HasBrowserInBrowser")               \
  X(110, BitBFakeURL, Text, "bitb_fake_url", "BitBFakeURL")                                        \
  X(111, BitBIndicatorCount, Count, "bitb_indicator_count", "BitBIndicatorCount")                  \
  X(112, IsGoogleAdsLanding, Flag, "is_google_ads_landing", "IsGoogleAdsLanding")                  \
  X(113, HasGclid, Flag, "has_gclid", "HasGclid")                                                  \
  X(114, HasGadSource, Flag, "has_gad_source", "HasGadSource")                                     \
  X(115, GoogleAdsParamCount, Count, "google_ads_param_count", "GoogleAdsParamCount")              \
  X(116, IsCleanAdsLanding, Flag, "is_clean_ads_landing", "IsCleanAdsLanding")                     \
  X(117, IsHeavyMarketingSite, Flag, "is_heavy_marketing_site", "IsHeavyMarketingSite")            \
  X(118, HeavyMarketingVendorCount, Count, "heavy_marketing_vendor_count",                         \
    "HeavyMarketingVendorCount")                                                                   \
  X(119, FederatedGoogleButton, Flag, "FederatedGoogleButton", "federated_google_button")          \
  X(120, FederatedGoogleGIS, Flag, "FederatedGoogleGIS", "federated_google_gis")                   \
  X(121, FederatedMSButton, Flag, "FederatedMSButton", "federated_ms_button")                      \
  X(122, FederatedAppleButton, Flag, "FederatedAppleButton", "federated_apple_button")             \
  X(123, OAuthGoogle, Flag, "OAuthGoogle", "oauth_google")                                         \
  X(124, OAuthProviders, ListTrimLower, "oauth_providers", "OAuthProviders")                       \
  X(125, HasOAuthSameSite, Flag, "has_oauth_same_site", "HasOAuthSameSite")                        \
  X(126, BrandTextHits, CountMap, "brand_text_hits", "BrandTextHits")                              \
  X(127, SocialBrandHits, SocialBrandHits, "social_brand_hits", "SocialBrandHits")                 \
  X(128, SiteBrandHits, CountMap, "site_brand_hits", "SiteBrandHits")                              \
  X(129, SchemaBrandValid, Flag, "schema_brand_valid", "SchemaBrandValid")                         \
  X(130, HasAdParams, Flag, "has_ad_params", "HasAdParams")                                        \
  X(131, MarketingVendorCount, Count, "marketing_vendor_count", "MarketingVendorCount")            \
  X(132, HasCookieConsent, Flag, "has_cookie_consent", "HasCookieConsent")                         \
  X(133, HasServiceWorker, Flag, "has_service_worker", "HasServiceWorker")                         \
  X(134, HasMobileAppBanner, Flag, "has_mobile_app_banner", "HasMobileAppBanner")                  \
  X(135, HasMobileDeeplinkMeta, Flag, "has_mobile_deeplink_meta", "HasMobileDeeplinkMeta")         \
  X(136, HasJSONLDOrg, Flag, "has_jsonld_org", "HasJSONLDOrg")                                     \
  X(137, HasCloudflareProtection, Flag, "has_cloudflare_protection", "HasCloudflareProtection")    \
  X(138, HasAdInfrastructure, Flag, "has_ad_infrastructure", "HasAdInfrastructure")                \
  X(139, AdInfraSspCount, Count, "ad_infra_ssp_count", "AdInfraSspCount")                          \
  X(140, AdInfraHasVerification, Flag, "ad_infra_has_verification", "AdInfraHasVerification")      \
  X(141, HasAPMMonitoring, Flag, "has_apm_monitoring", "HasAPMMonitoring")                         \
  X(142, HasPrivacyConsentCMP, Flag, "has_privacy_consent_cmp", "HasPrivacyConsentCMP")            \
  X(143, HasPWAManifest, Flag, "has_pwa_manifest", "HasPWAManifest")                               \
  X(144, HasFrameworkDeploy, Flag, "has_framework_deploy", "HasFrameworkDeploy")                   \
  X(145, HasStructuredDataRich, Flag, "has_structured_data_rich", "HasStructuredDataRich")         \
  X(146, HasPaymentProcessor, Flag, "has_payment_processor", "HasPaymentProcessor")                \
  X(147, PaymentProcessors, ListTrimLower, "payment_processors", "PaymentProcessors")              \
  X(148, PaymentProcessorCount, Count, "payment_processor_count", "PaymentProcessorCount")         \
  X(149, HasGoogleMapsEmbed, Flag, "has_google_maps_embed", "HasGoogleMapsEmbed")                  \
  X(150, GoogleMapsIframeCount, Count, "google_maps_iframe_count", "GoogleMapsIframeCount")        \
  X(151, GoogleMapsIsFullViewport, Flag, "google_maps_is_full_viewport",                           \
    "GoogleMapsIsFullViewport")                                                                    \
  X(152, FullViewportIframeURL, Text, "full_viewport_iframe_url", "FullViewportIframeURL")         \
  X(153, FullViewportIsMaps, Flag, "full_viewport_is_maps", "FullViewportIsMaps")                  \
  X(154, FullViewportIsPayment, Flag, "full_viewport_is_payment", "FullViewportIsPayment")         \
  X(155, PasswordInputCount, Count, "password_input_count", "PasswordInputCount")                  \
  X(156, PasswordInputsInForms, Count, "password_inputs_in_forms", "PasswordInputsInForms")        \
  X(157, PasswordInputsOutsideForms, Count, "password_inputs_outside_forms",                       \
    "PasswordInputsOutsideForms")                                                                  \
  X(158, HasCredentialExfil, Flag, "has_credential_exfil", "HasCredentialExfil")                   \
  X(159, CredentialExfilFormjacking, Flag, "credential_exfil_formjacking",                         \
    "CredentialExfilFormjacking")                                                                  \
  X(160, CredentialExfilKeylogger, Flag, "credential_exfil_keylogger", "CredentialExfilKeylogger") \
  X(161, CredentialExfilHiddenIframe, Flag, "credential_exfil_hidden_iframe",                      \
    "CredentialExfilHiddenIframe")                                                                 \
  X(162, CredentialExfilFormHijack, Flag, "credential_exfil_form_hijack",                          \
    "CredentialExfilFormHijack")                                                                   \
  X(163, CredentialExfilConfidence, Text, "credential_exfil_confidence",                           \
    "CredentialExfilConfidence")                                                                   \
  X(164, HasTechSupportScam, Flag, "has_tech_support_scam", "HasTechSupportScam")                  \
  X(165, TechSupportConfidence, Text, "tech_support_confidence", "TechSupportConfidence")          \
  X(166, TechSupportFullscreen, Flag, "tech_support_fullscreen", "TechSupportFullscreen")          \
  X(167, TechSupportPhone, Flag, "tech_support_phone", "TechSupportPhone")                         \
  X(168, TechSupportAudio, Flag, "tech_support_audio", "TechSupportAudio")                         \
  X(169, HasCryptojacking, Flag, "has_cryptojacking", "HasCryptojacking")                          \
  X(170, CryptoConfidence, Text, "crypto_confidence", "CryptoConfidence")                          \
  X(171, CryptoMinerHost, Flag, "crypto_miner_host", "CryptoMinerHost")                            \
  X(172, CryptoWasmMiner, Flag, "crypto_wasm_miner", "CryptoWasmMiner")                            \
  X(173, CryptoWorkerMiner, Flag, "crypto_worker_miner", "CryptoWorkerMiner")                      \
  X(174, HasClipboardHijackRisk, Flag, "has_clipboard_hijack_risk", "HasClipboardHijackRisk")      \
  X(175, ClipboardConfidence, Text, "clipboard_confidence", "ClipboardConfidence")                 \
  X(176, ClipboardListener, Flag, "clipboard_listener", "ClipboardListener")                       \
  X(177, ClipboardCryptoSwap, Flag, "clipboard_crypto_swap", "ClipboardCryptoSwap")                \
  X(178, ClipboardExecCommand, Flag, "clipboard_execcommand", "ClipboardExecCommand")              \
  X(179, ClipboardApiUsage, Flag, "clipboard_api_usage", "ClipboardApiUsage")                      \
  X(180, HasDataUrlRisk, Flag, "has_data_url_risk", "HasDataUrlRisk")                              \
  X(181, DataUrlConfidence, Text, "data_url_confidence", "DataUrlConfidence")                      \
  X(182, DataUrlLinks, Count, "data_url_links", "DataUrlLinks")                                    \
  X(183, DataUrlForms, Count, "data_url_forms", "DataUrlForms")                                    \
  X(184, DataUrlIframes, Count, "data_url_iframes", "DataUrlIframes")                              \
  X(185, DataUrlHtmlCount, Count, "data_url_html_count", "DataUrlHtmlCount")                       \
  X(186, DataUrlJsCount, Count, "data_url_js_count", "DataUrlJsCount")                             \
  X(187, HasBlobUrlRisk, Flag, "has_blob_url_risk", "HasBlobUrlRisk")                              \
  X(188, BlobUrlConfidence, Text, "blob_url_confidence", "BlobUrlConfidence")                      \
  X(189, BlobUrlIframes, Count, "blob_url_iframes", "BlobUrlIframes")                              \
  X(190, BlobUrlObjects, Count, "blob_url_objects", "BlobUrlObjects")                              \
  X(191, BlobUrlLinks, Count, "blob_url_links", "BlobUrlLinks")                                    \
  X(192, BlobUrlSuspiciousLinks, Count, "blob_url_suspicious_links", "BlobUrlSuspiciousLinks")     \
  X(193, HasJavascriptUrlRisk, Flag, "has_javascript_url_risk", "HasJavascriptUrlRisk")            \
  X(194, JsUrlConfidence, Text, "js_url_confidence", "JsUrlConfidence")                            \
  X(195, JsUrlMaxSeverity, Text, "js_url_max_severity", "JsUrlMaxSeverity")                        \
  X(196, JsUrlLinks, Count, "js_url_links", "JsUrlLinks")                                          \
  X(197, JsUrlLinksSuspicious, Count, "js_url_links_suspicious", "JsUrlLinksSuspicious")           \
  X(198, JsUrlForms, Count, "js_url_forms", "JsUrlForms")                                          \
  X(199, JsUrlIframes, Count, "js_url_iframes", "JsUrlIframes")                                    \
  X(200, HasClickfixAttack, Flag, "has_clickfix_attack", "HasClickfixAttack")                      \
  X(201, ClickfixKeyboardInstructions, Flag, "clickfix_keyboard_instructions",                     \
    "ClickfixKeyboardInstructions")                                                                \
  X(202, ClickfixClipboardManipulation, Flag, "clickfix_clipboard_manipulation",                   \
    "ClickfixClipboardManipulation")                                                               \
  X(203, ClickfixPowershellPayload, Flag, "clickfix_powershell_payload",                           \
    "ClickfixPowershellPayload")                                                                   \
  X(204, ClickfixFakeCaptcha, Flag, "clickfix_fake_captcha", "ClickfixFakeCaptcha")                \
  X(205, ClickfixSuspiciousIframe, Flag, "clickfix_suspicious_iframe", "ClickfixSuspiciousIframe") \
  X(206, ClickfixConfidence, Text, "clickfix_confidence", "ClickfixConfidence")                    \
  X(207, HasCredentialExfilFetch, Flag, "has_credential_exfil_fetch", "HasCredentialExfilFetch")   \
  X(208, CredentialExfilFetchConfidence, Text, "credential_exfil_fetch_confidence",                \
    "CredentialExfilFetchConfidence")                                                              \
  X(209, CredentialExfilFetchCrossOrigin, Flag, "credential_exfil_fetch_cross_origin",             \
    "CredentialExfilFetchCrossOrigin")                                                             \
  X(210, CredentialExfilFetchSuspiciousEndpt, Flag, "credential_exfil_fetch_suspicious_endpoint",  \
    "CredentialExfilFetchSuspiciousEndpt")                                                         \
  X(211, HasBlobUrlLogin, Flag, "has_blob_url_login", "HasBlobUrlLogin")                           \
  X(212, BlobUrlIsBlob, Flag, "blob_url_is_blob", "BlobUrlIsBlob")                                 \
  X(213, BlobUrlHasPassword, Flag, "blob_url_has_password", "BlobUrlHasPassword")                  \
  X(214, BlobUrlHasLoginButton, Flag, "blob_url_has_login_button", "BlobUrlHasLoginButton")        \
  X(215, BlobUrlBrandImpersonation, Flag, "blob_url_brand_impersonation",                          \
    "BlobUrlBrandImpersonation")                                                                   \
  X(216, BlobUrlLoginConfidence, Text, "blob_url_login_confidence", "BlobUrlLoginConfidence")      \
  X(217, HasAppleBrandImpersonation, Flag, "has_apple_brand_impersonation",                        \
    "HasAppleBrandImpersonation")                                                                  \
  X(218, AppleBrandConfidence, Text, "apple_brand_confidence", "AppleBrandConfidence")             \
  X(219, AppleBrandIndicatorCount, Count, "apple_brand_indicator_count",                           \
    "AppleBrandIndicatorCount")                                                                    \
  X(220, HasOktaBrandImpersonation, Flag, "has_okta_brand_impersonation",                          \
    "HasOktaBrandImpersonation")                                                                   \
  X(221, OktaBrandConfidence, Text, "okta_brand_confidence", "OktaBrandConfidence")                \
  X(222, OktaBrandIndicatorCount, Count, "okta_brand_indicator_count", "OktaBrandIndicatorCount")  \
  X(223, HasLocalhostProbing, Flag, "has_localhost_probing", "HasLocalhostProbing")                \
  X(224, LocalhostProbingConfidence, Text, "localhost_probing_confidence",                         \
    "LocalhostProbingConfidence")                                                                  \
  X(225, LocalhostProbeCount, Count, "localhost_probe_count", "LocalhostProbeCount")               \
  X(226, LocalhostUniquePorts, IntList, "localhost_unique_ports", "LocalhostUniquePorts")          \
  X(227, LocalhostProbeType, Text, "localhost_probe_type", "LocalhostProbeType")                   \
  X(228, HasAmazonMidwayImpersonation, Flag, "has_amazon_midway_impersonation",                    \
    "HasAmazonMidwayImpersonation")                                                                \
  X(229, AmazonMidwayConfidence, Text, "amazon_midway_confidence", "AmazonMidwayConfidence")       \
  X(230, AmazonMidwayIndicatorCount, Count, "amazon_midway_indicator_count",                       \
    "AmazonMidwayIndicatorCount")                                                                  \
  X(231, HasMetaFacebookImpersonation, Flag, "has_meta_facebook_impersonation",                    \
    "HasMetaFacebookImpersonation")                                                                \
  X(232, MetaFacebookConfidence, Text, "meta_facebook_confidence", "MetaFacebookConfidence")       \
  X(233, MetaFacebookIndicatorCount, Count, "meta_facebook_indicator_count",                       \
    "MetaFacebookIndicatorCount")                                                                  \
  X(234, HasGoogleGmailImpersonation, Flag, "has_google_gmail_impersonation",                      \
    "HasGoogleGmailImpersonation")                                                                 \
  X(235, GoogleGmailConfidence, Text, "google_gmail_confidence", "GoogleGmailConfidence")          \
  X(236, GoogleGmailIndicatorCount, Count, "google_gmail_indicator_count",                         \
    "GoogleGmailIndicatorCount")                                                                   \
  X(237, HasLinkedInImpersonation, Flag, "has_linkedin_impersonation", "HasLinkedInImpersonation") \
  X(238, LinkedInConfidence, Text, "linkedin_confidence", "LinkedInConfidence")                    \
  X(239, LinkedInWeight, Count, "linkedin_weight", "LinkedInWeight")                               \
  X(240, LinkedInHasSessionFields, Flag, "linkedin_has_session_fields",                            \
    "LinkedInHasSessionFields")                                                                    \
  X(241, LinkedInHasLiIcon, Flag, "linkedin_has_li_icon", "LinkedInHasLiIcon")                     \
  X(242, LinkedInHasLinkedInSvg, Flag, "linkedin_has_linkedin_svg", "LinkedInHasLinkedInSvg")      \
  X(243, LinkedInHasFakeRecaptcha, Flag, "linkedin_has_fake_recaptcha",                            \
    "LinkedInHasFakeRecaptcha")                                                                    \
  X(244, LinkedInHasFakeGsi, Flag, "linkedin_has_fake_gsi", "LinkedInHasFakeGsi")                  \
  X(245, HasMsEstsImpersonation, Flag, "has_ms_ests_impersonation", "HasMsEstsImpersonation")      \
  X(246, MsEstsConfidence, Text, "ms_ests_confidence", "MsEstsConfidence")                         \
  X(247, MsEstsIndicatorCount, Count, "ms_ests_indicator_count", "MsEstsIndicatorCount")           \
  X(248, MsEstsHasStrings, Flag, "ms_ests_has_strings", "MsEstsHasStrings")                        \
  X(249, MsEstsHasPassportErrors, Flag, "ms_ests_has_passport_errors", "MsEstsHasPassportErrors")  \
  X(250, MsEstsHasModifiedUrls, Flag, "ms_ests_has_modified_urls", "MsEstsHasModifiedUrls")        \
  X(251, MsEstsHasInternalConstants, Flag, "ms_ests_has_internal_constants",                       \
    "MsEstsHasInternalConstants")                                                                  \
  X(252, HasDeceptiveTitle, Flag, "has_deceptive_title", "HasDeceptiveTitle")                      \
  X(253, DeceptiveTitleConfidence, Text, "deceptive_title_confidence", "DeceptiveTitleConfidence") \
  X(254, DeceptiveTitleType, Text, "deceptive_title_type", "DeceptiveTitleType")                   \
  X(255, DeceptiveTitlePattern, Text, "deceptive_title_pattern", "DeceptiveTitlePattern")          \
  X(256, DeceptiveTitleHasLogin, Flag, "deceptive_title_has_login", "DeceptiveTitleHasLogin")      \
  X(257, HasRandomHexSubdomain, Flag, "has_random_hex_subdomain", "HasRandomHexSubdomain")         \
  X(258, RandomHexConfidence, Text, "random_hex_confidence", "RandomHexConfidence")                \
  X(259, RandomHexPatternType, Text, "random_hex_pattern_type", "RandomHexPatternType")            \
  X(260, RandomHexEntropy, Number, "random_hex_entropy", "RandomHexEntropy")                       \
  X(261, HasMultiHexInfra, Flag, "has_multi_hex_infra", "HasMultiHexInfra")                        \
  X(262, MultiHexConfidence, Text, "multi_hex_confidence", "MultiHexConfidence")                   \
  X(263, MultiHexPageSubdomain, Text, "multi_hex_page_subdomain", "MultiHexPageSubdomain")         \
  X(264, MultiHexAssetSubdomains, ListLower, "multi_hex_asset_subdomains",                         \
    "MultiHexAssetSubdomains")                                                                     \
  X(265, MultiHexSharedEtld1, Text, "multi_hex_shared_etld1", "MultiHexSharedEtld1")               \
  X(266, MultiHexIndicatorCount, Count, "multi_hex_indicator_count", "MultiHexIndicatorCount")     \
  X(267, HasSSOPathImpersonation, Flag, "has_sso_path_impersonation", "HasSSOPathImpersonation")   \
  X(268, SSOPathConfidence, Text, "sso_path_confidence", "SSOPathConfidence")                      \
  X(269, SSOPathType, Text, "sso_path_type", "SSOPathType")                                        \
  X(270, HasDevtoolsViewportEvasion, Flag, "has_devtools_viewport_evasion",                        \
    "HasDevtoolsViewportEvasion")                                                                  \
  X(271, DevtoolsViewportConfidence, Text, "devtools_viewport_confidence",                         \
    "DevtoolsViewportConfidence")                                                                  \
  X(272, DevtoolsHasViewportCheck, Flag, "devtools_has_viewport_check",                            \
    "DevtoolsHasViewportCheck")                                                                    \
  X(273, HasSPAPhishingKit, Flag, "has_spa_phishing_kit", "HasSPAPhishingKit")                     \
  X(274, SPAPhishingConfidence, Text, "spa_phishing_confidence", "SPAPhishingConfidence")          \
  X(275, SPAPhishingIndicatorCount, Count, "spa_phishing_indicator_count",                         \
    "SPAPhishingIndicatorCount")                                                                   \
  X(276, SPAHasCaptchaGate, Flag, "spa_has_captcha_gate", "SPAHasCaptchaGate")                     \
  X(277, SPAHasShell, Flag, "spa_has_shell", "SPAHasShell")                                        \
  X(278, SPAHasDevtoolsEvasion, Flag, "spa_has_devtools_evasion", "SPAHasDevtoolsEvasion")         \
  X(279, SPAHasDeceptiveTitle, Flag, "spa_has_deceptive_title", "SPAHasDeceptiveTitle")            \
  X(280, HasAiTMToolkitUrl, Flag, "has_aitm_toolkit_url", "HasAiTMToolkitUrl")                     \
  X(281, AiTMToolkitConfidence, Text, "aitm_toolkit_confidence", "AiTMToolkitConfidence")          \
  X(282, AiTMToolkitPatterns, ListAsSent, "aitm_toolkit_patterns")                                 \
  X(283, AiTMToolkitUrlSnippet, Text, "aitm_toolkit_url_snippet", "AiTMToolkitUrlSnippet")         \
  X(284, HasBitmAttack, Flag, "has_bitm_attack", "HasBitmAttack")                                  \
  X(285, BitmConfidence, Text, "bitm_confidence", "BitmConfidence")                                \
  X(286, BitmWeight, Count, "bitm_weight", "BitmWeight")                                           \
  X(287, BitmIndicators, ListAsSent, "bitm_indicators")                                            \
  X(288, BitmHasNovnc, Flag, "bitm_has_novnc", "BitmHasNovnc")                                     \
  X(289, BitmHasGuacamole, Flag, "bitm_has_guacamole", "BitmHasGuacamole")                         \
  X(290, BitmHasFullscreenCanvas, Flag, "bitm_has_fullscreen_canvas", "BitmHasFullscreenCanvas")   \
  X(291, BitmHasWebsocket, Flag, "bitm_has_websocket", "BitmHasWebsocket")                         \
  X(292, BitmHasKeyboardCapture, Flag, "bitm_has_keyboard_capture", "BitmHasKeyboardCapture")      \
  X(293, BitmCanvasCount, Count, "bitm_canvas_count", "BitmCanvasCount")                           \
  X(294, BitmCanvasMaxAreaPct, Count, "bitm_canvas_max_area_pct", "BitmCanvasMaxAreaPct")          \
  X(295, HasClientSideCaptchaGate, Flag, "has_client_side_captcha_gate",                           \
    "HasClientSideCaptchaGate")                                                                    \
  X(296, CaptchaGateConfidence, Text, "captcha_gate_confidence", "CaptchaGateConfidence")          \
  X(297, CaptchaGateIndicatorCount, Count, "captcha_gate_indicator_count",                         \
    "CaptchaGateIndicatorCount")                                                                   \
  X(298, CaptchaGateHasCanvas, Flag, "captcha_gate_has_canvas", "CaptchaGateHasCanvas")            \
  X(299, CaptchaGateHasClientValidation, Flag, "captcha_gate_has_client_validation",               \
    "CaptchaGateHasClientValidation")                                                              \
  X(300, CaptchaGateHasObfuscatedSubmit, Flag, "captcha_gate_has_obfuscated_submit",               \
    "CaptchaGateHasObfuscatedSubmit")                                                              \
  X(301, HasCrossOriginCredRedirect, Flag, "has_cross_origin_cred_redirect",                       \
    "HasCrossOriginCredRedirect")                                                                  \
  X(302, CredRedirectConfidence, Text, "cred_redirect_confidence", "CredRedirectConfidence")       \
  X(303, CredRedirectWeight, Count, "cred_redirect_weight", "CredRedirectWeight")                  \
  X(304, CredRedirectHasXORedirect, Flag, "cred_redirect_has_xo_redirect",                         \
    "CredRedirectHasXORedirect")                                                                   \
  X(305, CredRedirectHasOnsubmit, Flag, "cred_redirect_has_onsubmit", "CredRedirectHasOnsubmit")   \
  X(306, CredRedirectHasEmailGate, Flag, "cred_redirect_has_email_gate",                           \
    "CredRedirectHasEmailGate")                                                                    \
  X(307, CredRedirectHasLureHeading, Flag, "cred_redirect_has_lure_heading",                       \
    "CredRedirectHasLureHeading")                                                                  \
  X(308, CredRedirectHasBrandSvg, Flag, "cred_redirect_has_brand_svg", "CredRedirectHasBrandSvg")  \
  X(309, CredRedirectDomain, Text, "cred_redirect_domain", "CredRedirectDomain")                   \
  X(310, CredRedirectHasCredParam, Flag, "cred_redirect_has_cred_param",                           \
    "CredRedirectHasCredParam")                                                                    \
  X(311, HasInvisibleUnicodeObfuscation, Flag, "has_invisible_unicode_obfuscation",                \
    "HasInvisibleUnicodeObfuscation")                                                              \
  X(312, InvisUnicodeConfidence, Text, "invis_unicode_confidence", "InvisUnicodeConfidence")       \
  X(313, InvisUnicodeWeight, Count, "invis_unicode_weight", "InvisUnicodeWeight")                  \
  X(314, InvisUnicodeMaxHangulRun, Count, "invis_unicode_max_hangul_run",                          \
    "InvisUnicodeMaxHangulRun")                                                                    \
  X(315, InvisUnicodeHangulCount, Count, "invis_unicode_hangul_count", "InvisUnicodeHangulCount")  \
  X(316, InvisUnicodeHasProxyTrap, Flag, "invis_unicode_has_proxy_trap",                           \
    "InvisUnicodeHasProxyTrap")                                                                    \
  X(317, InvisUnicodeHasB64Hangul, Flag, "invis_unicode_has_b64_hangul",                           \
    "InvisUnicodeHasB64Hangul")                                                                    \
  X(318, InvisUnicodeHasAntiDebug, Flag, "invis_unicode_has_anti_debug",                           \
    "InvisUnicodeHasAntiDebug")                                                                    \
  X(319, HasCajipayGateway, Flag, "has_cajipay_gateway", "HasCajipayGateway")                      \
  X(320, CajipayIndicatorCount, Count, "cajipay_indicator_count", "CajipayIndicatorCount")         \
  X(321, HasCloudkeeperIframe, Flag, "has_cloudkeeper_iframe", "HasCloudkeeperIframe")             \
  X(322, CloudkeeperIframeDomain, Text, "cloudkeeper_iframe_domain", "CloudkeeperIframeDomain")    \
  X(323, HasCJIframeListener, Flag, "has_cj_iframe_listener", "HasCJIframeListener")               \
  X(324, HasChineseDevComments, Flag, "has_chinese_dev_comments", "HasChineseDevComments")         \
  X(325, HasXOIframeParentRedirect, Flag, "has_xo_iframe_parent_redirect",                         \
    "HasXOIframeParentRedirect")                                                                   \
  X(326, HasGithubPaymentIcons, Flag, "has_github_payment_icons", "HasGithubPaymentIcons")         \
  X(327, IsWoocommerceCheckout, Flag, "is_woocommerce_checkout", "IsWoocommerceCheckout")          \
  X(328, HasKnownPaymentProcessor, Flag, "has_known_payment_processor",                            \
    "HasKnownPaymentProcessor")                                                                    \
  X(329, WCPaymentMethodIDs, ListAsSent, "wc_payment_method_ids")                                  \
  X(330, HasPlatformMismatch, Flag, "has_platform_mismatch", "HasPlatformMismatch")                \
  X(331, ClaimedPlatform, Text, "claimed_platform", "ClaimedPlatform")                             \
  X(332, DetectedPlatform, Text, "detected_platform", "DetectedPlatform")                          \
  X(333, HasHiddenUrgencyContent, Flag, "has_hidden_urgency_content", "HasHiddenUrgencyContent")   \
  X(334, UrgencyPhraseCount, Count, "urgency_phrase_count", "UrgencyPhraseCount")                  \
  X(335, HasCajipayCloudkeeper, Flag, "has_cajipay_cloudkeeper", "HasCajipayCloudkeeper")          \
  X(336, CajipayCloudkeeperConfidence, Text, "cajipay_cloudkeeper_confidence",                     \
    "CajipayCloudkeeperConfidence")                                                                \
  X(337, HasDeviceAuthLink, Flag, "has_device_auth_link", "HasDeviceAuthLink")                     \
  X(338, DeviceAuthLinkTarget, Text, "device_auth_link_target", "DeviceAuthLinkTarget")            \
  X(339, HasClipboardCodeInjection, Flag, "has_clipboard_code_injection",                          \
    "HasClipboardCodeInjection")                                                                   \
  X(340, HasDeviceApiPolling, Flag, "has_device_api_polling", "HasDeviceApiPolling")               \
  X(341, DeviceApiPollingCount, Count, "device_api_polling_count", "DeviceApiPollingCount")        \
  X(342, DeviceApiEndpoint, Text, "device_api_endpoint", "DeviceApiEndpoint")                      \
  X(343, HasDeviceCodeDisplay, Flag, "has_device_code_display", "HasDeviceCodeDisplay")            \
  X(344, DeviceCodeValue, Text, "device_code_value", "DeviceCodeValue")                            \
  X(345, HasCrossBrandLure, Flag, "has_cross_brand_lure", "HasCrossBrandLure")                     \
  X(346, LureBrand, Text, "lure_brand", "LureBrand")                                               \
  X(347, HasCopyPasteInstructions, Flag, "has_copy_paste_instructions",                            \
    "HasCopyPasteInstructions")                                                                    \
  X(348, CopyPasteStepCount, Count, "copy_paste_step_count", "CopyPasteStepCount")                 \
  X(349, HasNoCredentialInputs, Flag, "has_no_credential_inputs", "HasNoCredentialInputs")         \
  X(350, HasDeviceCodePhishing, Flag, "has_device_code_phishing", "HasDeviceCodePhishing")         \
  X(351, DeviceCodePhishingConfidence, Text, "device_code_phishing_confidence",                    \
    "DeviceCodePhishingConfidence")                                                                \
  X(352, HasDeviceCodeStructuralPattern, Flag, "has_device_code_structural_pattern",               \
    "HasDeviceCodeStructuralPattern")                                                              \
  X(353, DeviceCodeStructuralCopyAffordance, Flag, "device_code_structural_copy_affordance",       \
    "DeviceCodeStructuralCopyAffordance")                                                          \
  X(354, DeviceCodeStructuralNoCredentials, Flag, "device_code_structural_no_credentials",         \
    "DeviceCodeStructuralNoCredentials")                                                           \
  X(355, DeviceCodeStructuralNotLoggedIn, Flag, "device_code_structural_not_logged_in",            \
    "DeviceCodeStructuralNotLoggedIn")                                                             \
  X(356, DeviceCodeStructuralLureBrand, Text, "device_code_structural_lure_brand",                 \
    "DeviceCodeStructuralLureBrand")                                                               \
  X(357, HasMsUserCodeOffMsDomain, Flag, "has_ms_user_code_off_ms_domain",                         \
    "HasMsUserCodeOffMsDomain")                                                                    \
  X(358, MsUserCodeValue, Text, "ms_user_code_value", "MsUserCodeValue")                           \
  X(359, MsUserCodeProminence, Text, "ms_user_code_prominence", "MsUserCodeProminence")            \
  X(360, MsUserCodeContextFactor, Text, "ms_user_code_context_factor", "MsUserCodeContextFactor")  \
  X(361, HasDeviceCodeCopyAffordance, Flag, "has_device_code_copy_affordance",                     \
    "HasDeviceCodeCopyAffordance")                                                                 \
  X(362, DeviceCodeCopyAffordanceValue, Text, "device_code_copy_affordance_value",                 \
    "DeviceCodeCopyAffordanceValue")                                                               \
  X(363, DeviceCodeCopyAffordanceText, Text, "device_code_copy_affordance_text",                   \
    "DeviceCodeCopyAffordanceText")                                                                \
  X(364, DeviceCodeCopyAffordanceProximity, Count, "device_code_copy_affordance_proximity",        \
    "DeviceCodeCopyAffordanceProximity")                                                           \
  X(365, HasGovImpersonation, Flag, "has_gov_impersonation", "HasGovImpersonation")                \
  X(366, GovImpersonationConfidence, Text, "gov_impersonation_confidence",                         \
    "GovImpersonationConfidence")                                                                  \
  X(367, GovImpersonationWeight, Count, "gov_impersonation_weight", "GovImpersonationWeight")      \
  X(368, GovMatchedAgency, Text, "gov_matched_agency", "GovMatchedAgency")                         \
  X(369, GovHasKitFingerprint, Flag, "gov_has_kit_fingerprint", "GovHasKitFingerprint")            \
  X(370, GovKitSailorsSpan, Flag, "gov_kit_sailors_span", "GovKitSailorsSpan")                     \
  X(371, GovKitFakeAuthMeta, Flag, "gov_kit_fake_auth_meta", "GovKitFakeAuthMeta")                 \
  X(372, GovKitHexKeywords, Flag, "gov_kit_hex_keywords", "GovKitHexKeywords")                     \
  X(373, GovHasBrandText, Flag, "gov_has_brand_text", "GovHasBrandText")                           \
  X(374, GovBrandPhraseCount, Count, "gov_brand_phrase_count", "GovBrandPhraseCount")              \
  X(375, GovHasSealLogo, Flag, "gov_has_seal_logo", "GovHasSealLogo")                              \
  X(376, GovHasCmsClone, Flag, "gov_has_cms_clone", "GovHasCmsClone")                              \
  X(377, GovHasTrustBanner, Flag, "gov_has_trust_banner", "GovHasTrustBanner")                     \
  X(378, GovHasPaymentUrgency, Flag, "gov_has_payment_urgency", "GovHasPaymentUrgency")            \
  X(379, HasMalvertisingTssFunnel, Flag, "has_malvertising_tss_funnel",                            \
    "HasMalvertisingTssFunnel")                                                                    \
  X(380, MalvertisingTssFunnelConfidence, Text, "malvertising_tss_funnel_confidence",              \
    "MalvertisingTssFunnelConfidence")                                                             \
  X(381, MalvertisingTssFunnelWeight, Count, "malvertising_tss_funnel_weight",                     \
    "MalvertisingTssFunnelWeight")                                                                 \
  X(382, MtfJsonpPhoneFetch, Flag, "mtf_jsonp_phone_fetch", "MtfJsonpPhoneFetch")                  \
  X(383, MtfFakeSecurityAlert, Flag, "mtf_fake_security_alert", "MtfFakeSecurityAlert")            \
  X(384, MtfUnloadTrap, Flag, "mtf_unload_trap", "MtfUnloadTrap")                                  \
  X(385, MtfAffiliateFunnelParams, Flag, "mtf_affiliate_funnel_params",                            \
    "MtfAffiliateFunnelParams")                                                                    \
  X(386, MtfMatchedBrand, Text, "mtf_matched_brand", "MtfMatchedBrand")                            \
  X(387, InlineScriptIndicators, Indicators, "inlineScriptIndicators", "InlineScriptIndicators")   \
  X(388, InlineB64Count, Derived)                                                                  \
  X(389, InlineB64MaxLen, Derived)                                                                 \
  X(390, ScriptObfuscation, Scoring)
