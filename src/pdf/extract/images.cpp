// The image export: every image of every page as an encoded image file.
#include "pdf/extract/images.h"

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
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

// Feeds `data` to `sink` as pipeStream's decoder would, in pieces between
// which the deadline is read: a StreamCapReached thrown by the sink ends it,
// other failures become errors. `expired` is set when the deadline stopped
// it.
base::Result<void> feed(Pipeline& sink, std::string_view data, const Deadline* deadline,
                        bool& expired) {
  DeadlinePipe pipe(sink, deadline);
  try {
    for (size_t at = 0; at < data.size(); at += kDeadlineCheckBytes) {
      const std::string_view piece = data.substr(at, kDeadlineCheckBytes);
      pipe.write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    }
  } catch (const StreamCapReached&) {
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
  expired = pipe.expired();
  return base::success();
}

// An image's samples to be encoded as PNG: the image, its layout, and, when
// the scan text inflated its data exactly as the decoder would and no
// parameters change it, that inflation.
struct PixelSource {
  QPDFObjectHandle image;
  int64_t width = 0;
  int64_t height = 0;
  PixelFormat format;
  std::optional<std::string_view> inflated;
};

// The PNG file of the samples, or none when the deadline (when given)
// stopped the decoding. Errors as pipeStream's, and an image without a
// pixel.
base::Result<std::optional<std::string>> encodePixels(const PixelSource& src,
                                                      const Deadline* deadline) {
  PngEncoder png(src.width, src.height, src.format, kImageByteCap);
  bool expired = false;
  base::Result<void> r = base::success();
  if (src.inflated) {
    r = feed(png, *src.inflated, deadline, expired);
  } else {
    DeadlinePipe pipe(png, deadline);
    r = pipeStream(src.image, qpdf_dl_specialized, pipe, nullptr);
    expired = pipe.expired();
  }
  if (!r) return r.error();
  if (expired) return std::optional<std::string>();
  std::string out = png.take();
  if (out.empty()) return base::Error("image has no pixel data");
  return std::optional<std::string>(std::move(out));
}

// Whether the image's samples decode to every row of the image, without
// keeping them: the encoder then makes its file from them without fail.
// False as well when the deadline stopped the decoding (`expired` set).
bool samplesComplete(const PixelSource& src, const Deadline* deadline, bool& expired) {
  const int64_t rowBytes =
      (src.width * src.format.components() * src.format.bitsPerComponent + 7) / 8;
  const uint64_t all = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(src.height);
  ByteCounter count(all, deadline);
  const bool ok = static_cast<bool>(pipeStream(src.image, qpdf_dl_specialized, count, nullptr));
  expired = count.expired();
  return ok && !expired && count.count() >= all;
}

// The images of one stage run that still have their files to make share a
// copy of the document that lives as long as they do, and a library object
// of their own over it, opened by the first file made and read by one file
// at a time (the stage's document belongs to the pipeline's run, which may
// end before a file is read).
struct SharedDocument {
  std::string bytes;
  std::mutex reading;
  std::unique_ptr<QPDF> q;  // under `reading`
};

// A file made from the pixels when first read: the image is found again by
// its object in the file's own library object.
std::shared_ptr<const ImageFile> laterFile(const std::shared_ptr<SharedDocument>& doc,
                                           PixelSource src) {
  const QPDFObjGen og = src.image.getObjGen();
  src.image = QPDFObjectHandle();
  return std::make_shared<const ImageFile>(
      [doc, og, src = std::move(src)](const Deadline* deadline) -> std::optional<std::string> {
        std::lock_guard lock(doc->reading);
        PixelSource at = src;
        try {
          if (!doc->q) doc->q = openQPDF(doc->bytes);
          at.image = doc->q->getObject(og);
        } catch (const std::exception&) {
          return std::string();
        }
        base::Result<std::optional<std::string>> r = encodePixels(at, deadline);
        // The stage saw every row decode, so only the deadline stops it.
        if (!r) return std::string();
        return std::move(*r);
      });
}

// How the stage reads the images whose files are made from their pixels.
struct ExportMode {
  // Those files are made when first read (the stage checks that every row
  // decodes); otherwise the stage makes them.
  bool later = false;
  std::shared_ptr<SharedDocument> doc;
};

// The encoded file of one image, at most kImageByteCap bytes; none when the
// deadline passed before it was read.
base::Result<std::shared_ptr<const ImageFile>> exportImage(QPDFObjectHandle image,
                                                           const SharedInflation& at,
                                                           const ExportMode& mode) {
  const auto ready = [](std::string bytes) {
    return std::make_shared<const ImageFile>(std::move(bytes));
  };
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
    auto d = readStreamCapped(image, qpdf_dl_none, kImageByteCap, at.deadline);
    if (!d) return d.error();
    if (d->expired) return std::shared_ptr<const ImageFile>();
    return ready(std::move(d->bytes));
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
  // The scan text takes every stream before the image when it inflates the
  // image's data; a stage that only checks the data inflates the image
  // alone and leaves the text to the stages that read it.
  if (flateOnly && !mode.later) {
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
        return ready(std::move(*png));
    } else if (!shared) {
      auto st = readStreamCapped(image, qpdf_dl_none, kImageByteCap);
      if (st && !st->capped) {
        bool expired = false;
        if (std::optional<std::string> png =
                pngFromStoredRows(st->bytes, *rows, kImageByteCap, at.deadline, &expired))
          return ready(std::move(*png));
        if (expired) return std::shared_ptr<const ImageFile>();
      }
    }
  }
  PixelSource src{image, w, h, std::move(*fmt), std::nullopt};
  // Without parameters the samples are the inflated data as it stands.
  if (shared && dict.getKey("/DecodeParms").isNull()) src.inflated = shared->inflated.data;
  if (mode.later) {
    // Without the scan text's inflation (see above): the file decodes the
    // image when it is made.
    bool expired = false;
    if (samplesComplete(src, at.deadline, expired)) return laterFile(mode.doc, std::move(src));
    if (expired) return std::shared_ptr<const ImageFile>();
    // Samples that end early or fail to decode: the file is made now, as
    // it ends.
  }
  base::Result<std::optional<std::string>> png = encodePixels(src, at.deadline);
  if (!png) return png.error();
  if (!*png) return std::shared_ptr<const ImageFile>();
  return ready(std::move(**png));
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
                                                 const Deadline* deadline, OpenedDocument* opened,
                                                 bool kitHashes) {
  Extracted<std::vector<ExtractedImage>> out;
  const SharedInflation shared{doc, scan, deadline};
  try {
    StageDocument d(doc, opened);
    // A file made from pixels is needed only by the OCR stage, which reads
    // it then, and by the kit hash: with kit hashes to match, the stage
    // makes every file itself, within the deadline.
    ExportMode mode{!kitHashes, nullptr};
    if (mode.later) {
      mode.doc = std::make_shared<SharedDocument>();
      mode.doc->bytes.assign(doc);
    }
    // An image that several pages show is exported once.
    std::map<QPDFObjGen, std::shared_ptr<const ImageFile>> exported;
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
          base::Result<std::shared_ptr<const ImageFile>> file =
              exportImage(img.image, shared, mode);
          if (!file) {
            base::log::printf("[pdf_parser] image read failed obj=%d: %v", img.objNr, file.error());
            failed.insert(og);
            continue;
          }
          // The deadline passed while the image was read: the images read
          // before it are the result.
          if (!*file) break;
          it = exported.emplace(og, std::move(*file)).first;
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
  storeExtracted(runImages(x.doc, x.scanText, &x.deadline, x.opened, x.kitHashes), x.rec.Images,
                 x.rec.ImageErr);
}

}  // namespace pdf
