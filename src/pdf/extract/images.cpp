// The image export: every image of every page as an encoded image file.
#include "pdf/extract/images.h"

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "base/format.h"
#include "base/log.h"
#include "base/result.h"
#include "pdf/extract/png.h"
#include "pdf/extract/png_passthrough.h"
#include "pdf/parse/kept_text.h"
#include "pdf/parse/page_view.h"
#include "pdf/parse/qpdf.h"
#include "pdf/parse/scan_text.h"
#include "pdf/parse/stream.h"

namespace pdf {

namespace {

int64_t intOr0(QPDFObjectHandle h) { return h.isInteger() ? h.getIntValue() : 0; }

// The filter names of a stream, long forms.
std::vector<std::string> filterNames(QPDFObjectHandle dict) {
  static const std::map<std::string, std::string> abbrev = {
      {"Fl", "FlateDecode"},    {"LZW", "LZWDecode"},      {"AHx", "ASCIIHexDecode"},
      {"A85", "ASCII85Decode"}, {"RL", "RunLengthDecode"}, {"DCT", "DCTDecode"},
      {"CCF", "CCITTFaxDecode"}};
  std::vector<std::string> out;
  auto add = [&](QPDFObjectHandle f) {
    std::string n = nameText(f);
    auto it = abbrev.find(n);
    out.push_back(it != abbrev.end() ? it->second : n);
  };
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) {
    add(f);
  } else if (f.isArray()) {
    for (QPDFObjectHandle& e : f.getArrayAsVector()) add(e);
  }
  return out;
}

bool isLosslessFilter(const std::string& f) {
  return f == "FlateDecode" || f == "LZWDecode" || f == "ASCIIHexDecode" || f == "ASCII85Decode" ||
         f == "RunLengthDecode";
}

// The number of components and the kind of a colour space, resolving
// ICC-based spaces by their component count.
base::Result<PixelFormat::Space> baseSpace(QPDFObjectHandle cs) {
  std::string name;
  if (cs.isName()) {
    name = nameText(cs);
  } else if (cs.isArray() && cs.getArrayNItems() >= 1) {
    name = nameText(cs.getArrayItem(0));
    if (name == "ICCBased" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isStream()) {
      switch (intOr0(cs.getArrayItem(1).getDict().getKey("/N"))) {
        case 1:
          return PixelFormat::Space::Gray;
        case 3:
          return PixelFormat::Space::RGB;
        case 4:
          return PixelFormat::Space::CMYK;
        default:
          return base::Error("unsupported ICC colour space");
      }
    }
  }
  if (name == "DeviceGray" || name == "CalGray" || name == "G") return PixelFormat::Space::Gray;
  if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") return PixelFormat::Space::RGB;
  if (name == "DeviceCMYK" || name == "CMYK") return PixelFormat::Space::CMYK;
  return base::Error(
      base::format("unsupported colour space %s", name.empty() ? std::string("(none)") : name));
}

// The palette of an indexed space as RGB triples.
base::Result<std::vector<uint8_t>> palette(QPDFObjectHandle cs) {
  if (cs.getArrayNItems() < 4) return base::Error("malformed indexed colour space");
  auto base = baseSpace(cs.getArrayItem(1));
  if (!base) return base.error();
  int64_t hival = intOr0(cs.getArrayItem(2));
  if (hival < 0 || hival > 255) return base::Error("malformed indexed colour space");
  PixelFormat baseFmt;
  baseFmt.space = *base;
  int comps = baseFmt.components();
  size_t want = static_cast<size_t>(hival + 1) * static_cast<size_t>(comps);
  QPDFObjectHandle lookup = cs.getArrayItem(3);
  std::string table;
  if (lookup.isString()) {
    table = lookup.getStringValue();
  } else if (lookup.isStream()) {
    auto d = readStreamCapped(lookup, qpdf_dl_specialized, want);
    if (!d) return d.error();
    table = std::move(d->bytes);
  } else {
    return base::Error("malformed indexed colour space");
  }
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(hival + 1) * 3);
  for (size_t i = 0; i + comps <= table.size() && i < want; i += comps) {
    auto at = [&](int c) { return static_cast<uint8_t>(table[i + c]); };
    switch (*base) {
      case PixelFormat::Space::Gray:
        rgb.insert(rgb.end(), {at(0), at(0), at(0)});
        break;
      case PixelFormat::Space::RGB:
        rgb.insert(rgb.end(), {at(0), at(1), at(2)});
        break;
      case PixelFormat::Space::CMYK:
        for (int c = 0; c < 3; ++c) {
          int v = 255 - at(c) - at(3);
          rgb.push_back(static_cast<uint8_t>(v < 0 ? 0 : v));
        }
        break;
      case PixelFormat::Space::Indexed:
        break;
    }
  }
  return rgb;
}

base::Result<PixelFormat> pixelFormat(QPDFObjectHandle dict) {
  PixelFormat fmt;
  QPDFObjectHandle decode = dict.getKey("/Decode");
  bool decodeInverted =
      decode.isArray() && decode.getArrayNItems() == 2 && decode.getArrayItem(0).isNumber() &&
      decode.getArrayItem(0).getNumericValue() == 1 && decode.getArrayItem(1).isNumber() &&
      decode.getArrayItem(1).getNumericValue() == 0;
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) {
    fmt.space = PixelFormat::Space::Gray;
    fmt.bitsPerComponent = 1;
    fmt.invert = decodeInverted;
    return fmt;
  }
  fmt.bitsPerComponent = static_cast<int>(intOr0(dict.getKey("/BitsPerComponent")));
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  if (cs.isArray() && cs.getArrayNItems() >= 1 && nameText(cs.getArrayItem(0)) == "Indexed") {
    auto pal = palette(cs);
    if (!pal) return pal.error();
    fmt.space = PixelFormat::Space::Indexed;
    fmt.paletteRGB = std::move(*pal);
    if (fmt.bitsPerComponent != 1 && fmt.bitsPerComponent != 2 && fmt.bitsPerComponent != 4 &&
        fmt.bitsPerComponent != 8) {
      return base::Error(base::format("unsupported bits per component %d", fmt.bitsPerComponent));
    }
    return fmt;
  }
  auto space = baseSpace(cs);
  if (!space) return space.error();
  fmt.space = *space;
  fmt.invert = fmt.space == PixelFormat::Space::Gray && decodeInverted;
  int b = fmt.bitsPerComponent;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
    return base::Error(base::format("unsupported bits per component %d", b));
  }
  return fmt;
}

// The stored rows of an image that a PNG file can carry as they are: one
// Flate filter with PNG predictors over 8-bit gray or RGB samples whose
// predictor parameters agree with the image. None for every other image.
std::optional<StoredRows> storedPNGRows(QPDFObjectHandle dict,
                                        const std::vector<std::string>& filters,
                                        const PixelFormat& fmt, int64_t w, int64_t h) {
  if (filters.size() != 1 || filters[0] != "FlateDecode") return std::nullopt;
  if (fmt.bitsPerComponent != 8 || fmt.invert) return std::nullopt;
  if (fmt.space != PixelFormat::Space::Gray && fmt.space != PixelFormat::Space::RGB)
    return std::nullopt;
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  if (!parms.isDictionary()) return std::nullopt;
  auto intKey = [&](const char* key, int64_t dflt) -> std::optional<int64_t> {
    QPDFObjectHandle v = parms.getKey(key);
    if (v.isNull()) return dflt;
    if (!v.isInteger()) return std::nullopt;
    return v.getIntValue();
  };
  auto predictor = intKey("/Predictor", 1);
  auto colors = intKey("/Colors", 1);
  auto bits = intKey("/BitsPerComponent", 8);
  auto columns = intKey("/Columns", 1);
  if (!predictor || *predictor < 10 || *predictor > 15) return std::nullopt;
  if (!colors || *colors != fmt.components() || !bits || *bits != 8 || !columns || *columns != w)
    return std::nullopt;
  return StoredRows{w, h, fmt.components()};
}

// Where the image's data inflated once is shared with the raw scans.
struct SharedInflation {
  std::string_view doc;
  ScanText* scan = nullptr;
  const Deadline* deadline = nullptr;
};

// Checks the data piped into it against `expected` without keeping it.
class SameBytes : public Pipeline {
 public:
  explicit SameBytes(std::string_view expected)
      : Pipeline("same bytes", nullptr), expected_(expected) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > expected_.size() - seen_ || std::memcmp(expected_.data() + seen_, data, len) != 0) {
      differs_ = true;
      throw StreamCapReached{};
    }
    seen_ += len;
  }
  void finish() override {}
  // The expected bytes that arrived, none when others did.
  std::optional<std::string_view> same() const {
    if (differs_) return std::nullopt;
    return expected_.substr(0, seen_);
  }

 private:
  std::string_view expected_;
  size_t seen_ = 0;
  bool differs_ = false;
};

// A stream with one Flate filter inflated once, for the export and the scans
// that read every stream's inflated data: `stored` is its data as stored.
struct Shared {
  std::string_view stored;
  ScanText::Inflated inflated;
};

// None when the scans' inflation is not exactly what the object model would
// decode: the raw stream there holds other data, or its data does not end
// cleanly within a stream's cap.
std::optional<Shared> sharedInflation(QPDFObjectHandle image, const SharedInflation& at,
                                      size_t sizeHint, std::string& scratch) {
  if (!at.scan || !at.deadline) return std::nullopt;
  std::optional<ScanText::Raw> raw = at.scan->rawStreamFrom(at.doc, image.getParsedOffset());
  if (!raw) return std::nullopt;
  SameBytes check(raw->data);
  bool stopped = false;
  if (!pipeStream(image, qpdf_dl_none, check, &stopped)) return std::nullopt;
  std::optional<std::string_view> stored = check.same();
  if (!stored) return std::nullopt;
  ScanText::Inflated in = at.scan->inflated(at.doc, *at.deadline, raw->index, sizeHint, scratch);
  // The same stored bytes, up to where the zlib data ends, inflate alike.
  if (!in.end.complete || in.end.inputUsed > stored->size()) return std::nullopt;
  return Shared{*stored, in};
}

// Feeds `data` to `sink` as pipeStream's decoder would: a StreamCapReached
// thrown by the sink ends it, other failures become errors.
base::Result<void> feed(Pipeline& sink, std::string_view data) {
  try {
    sink.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  } catch (const StreamCapReached&) {
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
  return base::success();
}

// The encoded file of one image, at most kImageByteCap bytes.
base::Result<std::string> exportImage(QPDFObjectHandle image, const SharedInflation& at) {
  QPDFObjectHandle dict = image.getDict();
  int64_t w = intOr0(dict.getKey("/Width"));
  int64_t h = intOr0(dict.getKey("/Height"));
  if (w > 0 && h > 0 && w > kImagePixelLimit / h) {
    return base::Error(
        base::format("image of %dx%d pixels is larger than %d pixels", w, h, kImagePixelLimit));
  }
  std::vector<std::string> filters = filterNames(dict);
  if (filters.size() == 1 && (filters[0] == "DCTDecode" || filters[0] == "JPXDecode")) {
    // JPEG and JPEG 2000 data are image files as stored.
    auto d = readStreamCapped(image, qpdf_dl_none, kImageByteCap);
    if (!d) return d.error();
    return std::move(d->bytes);
  }
  for (const std::string& f : filters) {
    if (!isLosslessFilter(f)) return base::Error(base::format("unsupported image filter %s", f));
  }
  if (w <= 0 || h <= 0) return base::Error("image has no valid dimensions");
  auto fmt = pixelFormat(dict);
  if (!fmt) return fmt.error();
  const bool flateOnly = filters.size() == 1 && filters[0] == "FlateDecode";
  std::string scratch;
  std::optional<Shared> shared;
  if (flateOnly) {
    const int64_t rowBytes = (w * fmt->components() * fmt->bitsPerComponent + 7) / 8;
    shared = sharedInflation(image, at, static_cast<size_t>((rowBytes + 1) * h), scratch);
  }
  if (std::optional<StoredRows> rows = storedPNGRows(dict, filters, *fmt, w, h)) {
    // Rows stored the way a PNG file stores them go into the file as they
    // are; data that a PNG decoder would read otherwise than the stream's
    // own decoder takes the way below.
    if (shared && shared->stored.size() <= kImageByteCap) {
      if (std::optional<std::string> png = pngFromInflatedRows(
              shared->stored, shared->inflated.data, shared->inflated.end, *rows, kImageByteCap))
        return std::move(*png);
    } else if (!shared) {
      auto st = readStreamCapped(image, qpdf_dl_none, kImageByteCap);
      if (st && !st->capped) {
        if (std::optional<std::string> png = pngFromStoredRows(st->bytes, *rows, kImageByteCap))
          return std::move(*png);
      }
    }
  }
  PngEncoder png(w, h, std::move(*fmt), kImageByteCap);
  // Without parameters the samples are the inflated data as it stands.
  auto r = shared && dict.getKey("/DecodeParms").isNull()
               ? feed(png, shared->inflated.data)
               : pipeStream(image, qpdf_dl_specialized, png, nullptr);
  if (!r) return r.error();
  std::string out = png.take();
  if (out.empty()) return base::Error("image has no pixel data");
  return out;
}

}  // namespace

namespace {

// One image of a resource dictionary, as every page that reads the
// dictionary lists it: its name is shared by all of them.
struct ResourceImage {
  int objNr = 0;
  QPDFObjectHandle image;
  std::shared_ptr<const std::string> name;
  int64_t width = 0;
  int64_t height = 0;
};

// The image XObjects of a page's resources (stencil masks included), by
// object number; an image under several names keeps the first.
std::vector<ResourceImage> resourceImages(QPDFObjectHandle xobjects) {
  std::map<int, ResourceImage> byObj;
  for (auto& [key, x] : xobjects.getDictAsMap()) {
    if (!x.isStream() || !x.isImage(false)) continue;
    const int objNr = x.getObjectID();
    if (byObj.count(objNr)) continue;
    std::string_view name(key);
    if (name.size() > 1 && name[0] == '/') name.remove_prefix(1);
    QPDFObjectHandle dict = x.getDict();
    byObj.emplace(objNr,
                  ResourceImage{objNr, x, std::make_shared<const std::string>(keptText(name)),
                                intOr0(dict.getKey("/Width")), intOr0(dict.getKey("/Height"))});
  }
  std::vector<ResourceImage> out;
  out.reserve(byObj.size());
  for (auto& [objNr, img] : byObj) out.push_back(std::move(img));
  return out;
}

}  // namespace

Extracted<std::vector<ExtractedImage>> runImages(std::string_view doc, ScanText* scan,
                                                 const Deadline* deadline, OpenedDocument* opened) {
  Extracted<std::vector<ExtractedImage>> out;
  const SharedInflation shared{doc, scan, deadline};
  try {
    StageDocument d(doc, opened);
    // An image that several pages show is exported once.
    std::map<QPDFObjGen, std::shared_ptr<const std::string>> exported;
    std::set<QPDFObjGen> failed;
    // The images of each XObject dictionary, listed once however many
    // pages read it: by the dictionary's object when it is indirect, else
    // by the resource dictionary that holds it.
    std::map<QPDFObjGen, std::vector<ResourceImage>> byXObjects;
    std::map<uint64_t, std::vector<ResourceImage>> byResources;
    const PageView& view = d->pages(deadline);
    // Once the deadline has passed, the images exported so far are the
    // result.
    const auto expired = [&] { return deadline && deadline->expired(); };
    for (size_t i = 0; i < view.pages.size() && !expired(); ++i) {
      PageAttributes a = view.pages[i].attributes;
      if (!a.resources.isDictionary()) continue;
      QPDFObjectHandle xobjects = a.resources.getKey("/XObject");
      if (!xobjects.isDictionary()) continue;
      std::vector<ResourceImage>* images = nullptr;
      if (xobjects.isIndirect()) {
        auto [it, fresh] = byXObjects.try_emplace(xobjects.getObjGen());
        if (fresh) it->second = resourceImages(xobjects);
        images = &it->second;
      } else {
        auto [it, fresh] = byResources.try_emplace(a.resourcesKey);
        if (fresh) it->second = resourceImages(xobjects);
        images = &it->second;
      }
      for (const ResourceImage& img : *images) {
        if (expired()) break;
        QPDFObjGen og = img.image.getObjGen();
        if (failed.count(og)) continue;
        auto it = exported.find(og);
        if (it == exported.end()) {
          base::Result<std::string> bytes = exportImage(img.image, shared);
          if (!bytes) {
            base::log::printf("[pdf_parser] image read failed obj=%d: %v", img.objNr,
                              bytes.error());
            failed.insert(og);
            continue;
          }
          it = exported.emplace(og, std::make_shared<const std::string>(std::move(*bytes))).first;
        }
        ExtractedImage e;
        e.PageNr = static_cast<int64_t>(i + 1);
        e.ObjNr = img.objNr;
        e.Name = img.name;
        e.Width = img.width;
        e.Height = img.height;
        e.Bytes = it->second;
        out.value.push_back(std::move(e));
      }
    }
  } catch (const std::exception& e) {
    out.value.clear();
    out.err = base::Error(e.what());
  }
  return out;
}

void extractImages(ExtractContext& x) {
  storeExtracted(runImages(x.doc, x.scanText, &x.deadline, x.opened), x.rec.Images, x.rec.ImageErr);
}

}  // namespace pdf
