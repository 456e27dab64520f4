// The address classifiers and text helpers of the link-lure and brand-lure
// signals.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace pdf {

// The host name of Google's Web Light transcoding service, which the
// obfuscated-redirect test looks for.
inline constexpr std::string_view kWebLightHost = "googleweblight.com";

bool isRawIPURL(std::string_view u);
bool isArchiveDownloadURL(std::string_view u);
bool isDecoyImageLink(std::string_view u);
bool isObfuscatedRedirectURL(std::string_view u);

// The text with every look-alike letter of the homoglyph table replaced by
// the Latin character it imitates.
std::string foldHomoglyphs(std::string_view text);
// Whether the lower-cased text contains any cue.
bool anyCueIn(std::string_view text, std::span<const std::string_view> cues);

}  // namespace pdf
