// The link-lure and brand-lure signals.
#include "pdf/signals/links.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/log.h"
#include "base/sorted_table.h"
#include "base/strings.h"
#include "pdf/parse/raw_pattern.h"
#include "pdf/scoring.h"

namespace pdf {

namespace {

// Accepts any scheme, skips optional user info, and requires the host to be four 1–3 digit groups
// followed by a port, path, query, fragment or the end; the digit groups are not range-checked.
const RawPattern reIPv4URLHost(
    R"(^[a-zA-Z][a-zA-Z0-9+.\-]*://(?:[^@/]*@)?(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})(?:[:/?#]|$))",
    PatternInput::UTF8);
const RawPattern reDecimalURLHost(
    R"(^[a-zA-Z][a-zA-Z0-9+.\-]*://(?:[^@/]*@)?(\d{8,12})(?:[:/?#]|$))", PatternInput::UTF8);
const RawPattern reBracketIPv6Host(R"(^[a-zA-Z][a-zA-Z0-9+.\-]*://(?:[^@/]*@)?\[[0-9a-fA-F:]+\])",
                                   PatternInput::UTF8);
// Case-insensitive; the captured token must contain a digit, up to six letters before it and up to
// eight letters or digits after, so "Password: ab12" matches while "password: secret" does not.
const RawPattern rePDFOnPagePassword(
    R"((?i)\b(?:document\s+password|secret\s+password|password|pass)\s*[:#]\s*([A-Za-z]{0,6}\d[A-Za-z0-9]{0,8})\b)",
    PatternInput::UTF8);

// Compared against the lower-cased path with query and fragment removed, so upper-case extensions
// and trailing parameters still match.
constexpr std::string_view archiveDownloadExtensions[] = {
    ".zip", ".7z",  ".rar", ".iso", ".img", ".cab", ".gz",  ".tgz", ".tar",
    ".bz2", ".wsf", ".js",  ".jse", ".vbs", ".vbe", ".bat", ".cmd", ".ps1",
    ".scr", ".hta", ".lnk", ".exe", ".dll", ".jar", ".msi", ".pif"};

constexpr std::string_view imageURLExtensions[] = {".gif", ".jpg",  ".jpeg", ".png",  ".bmp",
                                                   ".svg", ".webp", ".tif",  ".tiff", ".ico"};

// Folder names that are ordinary in image paths; a folder equal to one of these never counts as a
// decoy.
constexpr auto commonPathWords = base::sortedTable(
    std::to_array<std::string_view>(
        {"products",    "gallery",   "photos",     "banner",     "banners",     "images",
         "image",       "thumbnail", "thumbnails", "downloads",  "download",    "background",
         "backgrounds", "document",  "documents",  "pictures",   "picture",     "uploads",
         "upload",      "avatars",   "avatar",     "resources",  "assets",      "content",
         "default",     "original",  "originals",  "screenshot", "screenshots", "attachment",
         "attachments", "portfolio", "graphics",   "media",      "icons",       "favicon",
         "logos",       "header",    "footer",     "products2",  "featured",    "products1",
         "slider",      "sliders"}),
    std::identity{});

// All cues are lower-case because anyCueIn lower-cases the text before searching.
constexpr std::string_view brandImpersonationCues[] = {
    "acrobat dc",        "adobe acrobat",     "adobe document cloud",
    "adobe pdf",         "adobe, adobe logo", "office 365",
    "office365",         "microsoft office",  "microsoft 365",
    "onedrive",          "microsoft azure",   "azure cloud",
    "sharepoint online", "docusign",          "google drive"};

constexpr std::string_view brandLureActionCues[] = {"click on the \"open\"",
                                                    "click the \"open\"",
                                                    "click on the open",
                                                    "click on the \"download\"",
                                                    "to view them",
                                                    "to view the document",
                                                    "to receive them",
                                                    "contains encrypted attachments",
                                                    "contains protected files",
                                                    "contains files from the cloud",
                                                    "protected by the microsoft",
                                                    "use local downloaded file",
                                                    "not displayed correctly",
                                                    "document password",
                                                    "your secret password",
                                                    "cloud security signature",
                                                    "view them, click",
                                                    "how the world gets work done",
                                                    "view, sign, comment on",
                                                    "registered trademarks or trademarks"};

// A character that imitates a Latin one, and that character.
struct Homoglyph {
  // Code point of the look-alike character; the table is keyed on this field.
  char32_t from;
  // ASCII letter or digit that replaces it; upper-case results are lower-cased later by anyCueIn.
  char to;
};

constexpr auto homoglyphToLatin = base::sortedTable(
    std::to_array<Homoglyph>(
        {{0x0410, 'A'}, {0x0430, 'a'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x0435, 'e'}, {0x041A, 'K'},
         {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x043E, 'o'}, {0x0420, 'P'}, {0x0440, 'p'},
         {0x0421, 'C'}, {0x0441, 'c'}, {0x0422, 'T'}, {0x0425, 'X'}, {0x0445, 'x'}, {0x0423, 'Y'},
         {0x0443, 'y'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x0455, 's'}, {0x0417, '3'}, {0x051A, 'Q'},
         {0x051B, 'q'}, {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0397, 'H'}, {0x0399, 'I'},
         {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03BF, 'o'}, {0x03A1, 'P'},
         {0x03A4, 'T'}, {0x03A7, 'X'}, {0x03A5, 'Y'}, {0x0396, 'Z'}, {0x03B1, 'a'}, {0x03B5, 'e'},
         {0x03C1, 'p'}}),
    &Homoglyph::from);

bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// Suffix test on the whole string, so the extension must end the path.
bool endsWithAny(std::string_view s, std::span<const std::string_view> exts) {
  return std::any_of(exts.begin(), exts.end(), [&](std::string_view e) { return s.ends_with(e); });
}

// Without '?' or '#', find_first_of gives npos and the whole string is kept.
std::string_view cutAtQueryOrFragment(std::string_view s) {
  return s.substr(0, s.find_first_of("?#"));
}

// True for an empty string; isDecoyImageLink calls it only after requiring at least eight
// characters.
bool onlyLowerLetters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// Leading and trailing white space is trimmed first because the patterns are anchored at the
// start.
bool isRawIPURL(std::string_view u) {
  std::string_view t = base::trimSpace(u);
  return reIPv4URLHost.found(t) || reDecimalURLHost.found(t) || reBracketIPv6Host.found(t);
}

bool isArchiveDownloadURL(std::string_view u) {
  std::string l = base::toLower(base::trimSpace(u));
  std::string_view rest(l);
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  rest = cutAtQueryOrFragment(rest);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  return endsWithAny(rest.substr(slash), archiveDownloadExtensions);
}

bool isDecoyImageLink(std::string_view u) {
  std::string l = base::toLower(base::trimSpace(u));
  std::string_view path = cutAtQueryOrFragment(l);
  // Without "://" the whole string is taken as the path.
  if (size_t scheme = path.find("://"); scheme != std::string_view::npos) {
    size_t slash = path.find('/', scheme + 3);
    if (slash == std::string_view::npos) return false;
    path = path.substr(slash);
  }
  if (!endsWithAny(path, imageURLExtensions)) return false;
  size_t b = path.find_first_not_of('/');
  if (b == std::string_view::npos) return false;
  // Strips leading slashes; the path ends in an image extension, so there is no trailing slash to
  // strip.
  path = path.substr(b, path.find_last_not_of('/') - b + 1);
  size_t lastSlash = path.rfind('/');
  // A lone file with no folder cannot repeat a folder name.
  if (lastSlash == std::string_view::npos) return false;  // one segment
  std::string_view file = path.substr(lastSlash + 1);
  std::string_view head = path.substr(0, lastSlash);
  size_t prev = head.rfind('/');
  std::string_view folder = prev == std::string_view::npos ? head : head.substr(prev + 1);
  for (std::string_view ext : imageURLExtensions) {
    // Every table extension that ends the name is removed, in table order; ".tiff" is not removed
    // by ".tif".
    if (file.ends_with(ext)) file.remove_suffix(ext.size());
  }
  return folder == file && folder.size() >= 8 && onlyLowerLetters(folder) &&
         base::findRow(commonPathWords, std::identity{}, folder) == nullptr;
}

bool isObfuscatedRedirectURL(std::string_view u) {
  std::string l = base::toLower(u);
  // Applies only to addresses in the "/url?q=" form or on the Web Light host.
  if (!has(l, "/url?q=") && !has(l, kWebLightHost)) return false;
  // Takes the first "q=" anywhere in the lower-cased address and its value up to the next '&'.
  size_t q = l.find("q=");
  if (q == std::string::npos) return false;
  std::string_view value = std::string_view(l).substr(q + 2);
  value = value.substr(0, value.find('&'));
  // Lower-casing the address lets these lower-case escape sequences also match upper-case hex.
  return has(value, "%68%74%74%70") || has(value, "%3a%2f%2f") || has(value, "%2f%2f");
}

std::string foldHomoglyphs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Default width; decodeRune sets the number of bytes the character occupies.
    size_t width = 1;
    char32_t r = base::decodeRune(text, i, width);
    const Homoglyph* fold = base::findRow(homoglyphToLatin, &Homoglyph::from, r);
    // A one-byte character is never folded, even if the table held it; every other character is
    // copied byte for byte.
    if (width > 1 && fold != nullptr) {
      out.push_back(fold->to);
    } else {
      out.append(text.substr(i, width));
    }
    i += width;
  }
  return out;
}

bool anyCueIn(std::string_view text, std::span<const std::string_view> cues) {
  std::string l = base::toLower(text);
  return std::any_of(cues.begin(), cues.end(), [&](std::string_view c) { return has(l, c); });
}

// Each flag is set if any link qualifies, so each penalty is applied at most once whatever the
// number of links; the log line appears only when some flag is set.
void signalURILure(pdfScoringContext& ctx) {
  const std::vector<URIEntry>& links = ctx.parsed.URIActions;
  if (links.empty()) return;
  ctx.addTag("pdf_uri_action_present");
  bool rawIP = false, archive = false, decoy = false;
  for (const URIEntry& e : links) {
    rawIP = rawIP || isRawIPURL(e.URL);
    archive = archive || isArchiveDownloadURL(e.URL);
    decoy = decoy || isDecoyImageLink(e.URL);
  }
  if (rawIP) ctx.applyPenalty("pdf_lure_raw_ip_url_high");
  if (archive) ctx.applyPenalty("pdf_lure_archive_download_high");
  if (decoy) {
    ctx.applyPenalty("pdf_lure_decoy_image_link_critical");
    ctx.addTag("pdf_lure_decoy_image_detected");
  }
  if (rawIP || archive || decoy) {
    base::log::printf("[pdf_signals] URI lure: links=%d rawIP=%v archive=%v decoyImage=%v",
                      links.size(), rawIP, archive, decoy);
  }
}

// The redirect check runs first and does not need page text; the lure checks below need both links
// and non-blank text.
void signalBrandLure(pdfScoringContext& ctx) {
  const ParsedPDF& p = ctx.parsed;
  if (std::any_of(p.URIActions.begin(), p.URIActions.end(),
                  [](const URIEntry& e) { return isObfuscatedRedirectURL(e.URL); })) {
    ctx.applyPenalty("pdf_lure_open_redirect_obfuscated_critical");
    ctx.addTag("pdf_lure_redirect_detected");
  }
  if (p.URIActions.empty() || base::trimSpace(p.Text).empty()) return;
  std::string folded = foldHomoglyphs(p.Text);
  // Cues are searched in the folded text, so look-alike letters in brand names still match.
  bool brand = anyCueIn(folded, brandImpersonationCues);
  bool action = anyCueIn(folded, brandLureActionCues);
  // The password pattern runs on the unfolded text and is itself case-insensitive.
  bool password = rePDFOnPagePassword.found(p.Text);
  // Brand cues with neither an action cue nor a password add nothing.
  if (brand && (action || password)) {
    ctx.applyPenalty("pdf_acrobat_lure_brand_impersonation_critical");
    ctx.addTag("pdf_brand_lure_detected");
  } else if (!brand && password) {
    ctx.applyPenalty("pdf_lure_onpage_password_high");
    ctx.addTag("pdf_onpage_password_detected");
  }
}

}  // namespace pdf
