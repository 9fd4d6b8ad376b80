#include "import/picture_loading.h"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "cli/names.h"
#include "core/messages.h"
#include "core/signatures.h"
#include "import/orientation.h"
#include "import/pnm_check.h"
#include "platform/file_kind.h"

namespace veldrin::import {
namespace {

// Enough of the start of a stream to tell its kind by its signature.
constexpr std::size_t kSignatureBytes = 1 << 16;
// Room beyond the pixels themselves for what a picture file may carry besides them
// (colour profiles, EXIF and XMP data, a thumbnail).
constexpr std::uint64_t kMetadataAllowance = 16 << 20;
// The rows computed at a time; a row that fails tells how much of the picture was read.
constexpr int kStripRows = 16;

// How the messages call the input: in a sentence ('photo.png', standard input), and at the
// head of the folded warning line (photo.png:).
struct Naming {
  std::string sentence;
  std::string bare;
};

Naming namingOf(const std::string& name) {
  std::string sentence = cli::inputName(name);
  std::string bare = name == cli::kStandardStream ? sentence : name;
  return {std::move(sentence), std::move(bare)};
}

// The most bytes a picture of `maxPixels` pixels needs: four channels of 16 bits, stored
// uncompressed, and its metadata.
std::uint64_t byteLimitFor(std::uint64_t maxPixels) {
  const std::uint64_t most = (std::numeric_limits<std::uint64_t>::max() - kMetadataAllowance) / 8;
  return std::min(maxPixels, most) * 8 + kMetadataAllowance;
}

// libvips's warnings of the picture a thread loads. libvips reports them through GLib's log,
// which calls back with no word of the picture: the pointer of the thread that computes the
// picture is the only link. Every pixel is computed on that thread (see computePixels).
class WarningLog {
 public:
  // The same text again (a header read once more, a row after row) counts once.
  void add(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::lock_guard<std::mutex> hold(lock_);
    if (text.empty() || seen_.contains(text)) return;
    // libvips says so of a part of the picture that could not be computed, even where the
    // whole goes on without a failure.
    if (text.starts_with("error in tile ")) tileFailed_ = true;
    if (first_.empty()) first_ = text;
    ++distinct_;
    if (seen_.size() < kKept) seen_.insert(std::move(text));
  }
  std::string first() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
  }
  bool tileFailed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return tileFailed_;
  }
  std::string folded(const Naming& naming) const {
    const std::lock_guard<std::mutex> hold(lock_);
    if (distinct_ == 0) return "";
    std::string line = naming.bare + ": warning: " + first_;
    if (distinct_ > 1) line += " (and " + std::to_string(distinct_ - 1) + " more)";
    return line;
  }

 private:
  static constexpr std::size_t kKept = 1024;  // a hostile file may warn without end
  mutable std::mutex lock_;
  std::string first_;
  std::set<std::string> seen_;
  std::size_t distinct_ = 0;
  bool tileFailed_ = false;
};

thread_local WarningLog* threadWarnings = nullptr;

// Sets the log of the calling thread for the time of one load.
class WarningScope {
 public:
  explicit WarningScope(WarningLog& log) : previous_(threadWarnings) { threadWarnings = &log; }
  ~WarningScope() { threadWarnings = previous_; }
  WarningScope(const WarningScope&) = delete;
  WarningScope& operator=(const WarningScope&) = delete;

 private:
  WarningLog* previous_;
};

// A loader that decodes on libvips's worker threads (WebP) runs alone: its warnings, met on
// threads of no picture, are then its own. Others run side by side; one waiting to run
// alone goes first, so that a batch of many pictures never keeps it waiting long.
class LoadGate {
 public:
  void enterShared() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !alone_ && waitingAlone_ == 0; });
    ++shared_;
  }
  void leaveShared() {
    const std::lock_guard<std::mutex> hold(lock_);
    --shared_;
    changed_.notify_all();
  }
  void enterAlone(WarningLog& log) {
    std::unique_lock<std::mutex> hold(lock_);
    ++waitingAlone_;
    changed_.wait(hold, [&] { return !alone_ && shared_ == 0; });
    --waitingAlone_;
    alone_ = true;
    aloneWarnings_.store(&log);
  }
  void leaveAlone() {
    const std::lock_guard<std::mutex> hold(lock_);
    aloneWarnings_.store(nullptr);
    alone_ = false;
    changed_.notify_all();
  }
  /// The log of the load running alone, if one is.
  WarningLog* aloneWarnings() const { return aloneWarnings_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int shared_ = 0;
  int waitingAlone_ = 0;
  bool alone_ = false;
  std::atomic<WarningLog*> aloneWarnings_{nullptr};
};

LoadGate& loadGate() {
  static LoadGate gate;
  return gate;
}

// Holds the gate for one load.
class GatePass {
 public:
  GatePass(bool alone, WarningLog& log) : alone_(alone) {
    if (alone_) {
      loadGate().enterAlone(log);
    } else {
      loadGate().enterShared();
    }
  }
  ~GatePass() {
    if (alone_) {
      loadGate().leaveAlone();
    } else {
      loadGate().leaveShared();
    }
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;

 private:
  bool alone_;
};

void onVipsWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (threadWarnings != nullptr) {
    threadWarnings->add(message);
  } else if (WarningLog* alone = loadGate().aloneWarnings()) {
    alone->add(message);
  } else {
    g_log_default_handler(domain, level, message, nullptr);  // not a picture's: as libvips says
  }
}

// libvips keeps one error buffer for the process. Its text belongs to a load only when no
// other load ran meanwhile; otherwise it may be another picture's, and is not told.
std::atomic<int> loadsRunning{0};
std::atomic<std::uint64_t> loadsStarted{0};
std::mutex errorBufferLock;

class LoadTicket {
 public:
  LoadTicket() : alone_(loadsRunning.fetch_add(1) == 0), number_(loadsStarted.fetch_add(1) + 1) {}
  ~LoadTicket() { loadsRunning.fetch_sub(1); }
  LoadTicket(const LoadTicket&) = delete;
  LoadTicket& operator=(const LoadTicket&) = delete;
  bool alone() const { return alone_ && loadsStarted.load() == number_; }

 private:
  bool alone_;
  std::uint64_t number_;
};

// The reason of the last failure: libvips's first line where it is this load's, else the
// first warning of this picture, else `fallback`. The buffer is emptied either way.
std::string failureReason(const LoadTicket& ticket, const WarningLog& warnings,
                          const char* fallback = "libvips gave no reason") {
  std::string text;
  {
    const std::lock_guard<std::mutex> hold(errorBufferLock);
    text = vips_error_buffer();
    vips_error_clear();
  }
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (ticket.alone() && !text.empty()) return text;
  if (!warnings.first().empty()) return warnings.first();
  return fallback;
}

struct ObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, ObjectRelease>;
using Source = std::unique_ptr<VipsSource, ObjectRelease>;
using Region = std::unique_ptr<VipsRegion, ObjectRelease>;

// libvips loads all of its modules at start-up, which is a fifth of a small conversion's
// time and needed only for the formats they add. Starting with a prefix that holds none
// keeps them out; the two whose formats a user needs (BMP through ImageMagick, HEIF) are
// loaded when a file is of no kind the built-in loaders take. The others (PDF, JPEG XL,
// OpenSlide) are not: OpenSlide would even claim tiled TIFF files from the TIFF loader.
// A VIPSHOME the user set is kept, and with it the modules it holds.
void loadModulesOnce() {
#ifdef VELDRIN_VIPS_MODULE_DIR
  static std::once_flag once;
  std::call_once(once, [] {
    if (!g_module_supported()) return;
    for (const char* name : {"vips-magick", "vips-heif"}) {
      gchar* file = g_strconcat(name, "." G_MODULE_SUFFIX, nullptr);
      gchar* path = g_build_filename(VELDRIN_VIPS_MODULE_DIR, file, nullptr);
      // Opening a module registers its loaders; it stays for the rest of the run.
      if (GModule* module = g_module_open(path, G_MODULE_BIND_LAZY)) g_module_make_resident(module);
      g_free(path);
      g_free(file);
    }
  });
#endif
}

// The loaders veldrin-import uses, by libvips's class name; every other is refused before it
// sees the bytes. ImageMagick reads a hundred formats, some of them through other programs:
// it is asked only for BMP, by its signature.
struct LoaderKind {
  const char* className;   // the loader and its _source and _buffer forms
  const char* pages;       // what its pages are called, where it has them
  bool onWorkers = false;  // decodes on libvips's worker threads, whatever the access
};
constexpr LoaderKind kLoaders[] = {
    {"VipsForeignLoadJpeg", nullptr},   {"VipsForeignLoadPng", nullptr},
    {"VipsForeignLoadNsgif", "frames"}, {"VipsForeignLoadWebp", "frames", true},
    {"VipsForeignLoadTiff", "pages"},   {"VipsForeignLoadHeif", "pages"},
    {"VipsForeignLoadPpm", nullptr},    {"VipsForeignLoadSvg", nullptr},
    {"VipsForeignLoadMagick", nullptr},
};

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The loader libvips would use for these bytes: its class name and whether it reads a
// source (else only a buffer); nothing when none takes them.
struct Loader {
  std::string className;
  bool fromSource = true;
  const LoaderKind* kind = nullptr;  // nothing: one veldrin-import does not use
  bool isJpeg() const {
    return kind != nullptr && startsWith(kind->className, "VipsForeignLoadJpeg");
  }
  bool isMagick() const { return !fromSource; }
};

std::optional<Loader> findLoader(std::span<const unsigned char> bytes) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Source source(vips_source_new_from_memory(bytes.data(), bytes.size()));
    if (!source) return std::nullopt;
    std::optional<Loader> found;
    if (const char* name = vips_foreign_find_load_source(source.get())) {
      found = Loader{name, true, nullptr};
    } else if (const char* buffered = vips_foreign_find_load_buffer(bytes.data(), bytes.size())) {
      found = Loader{buffered, false, nullptr};
    }
    {
      const std::lock_guard<std::mutex> hold(errorBufferLock);
      vips_error_clear();  // "not in a known format" is no failure yet
    }
    if (found) {
      for (const LoaderKind& kind : kLoaders) {
        if (startsWith(found->className.c_str(), kind.className)) found->kind = &kind;
      }
      const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
      if (found->kind != nullptr && found->isMagick() && !bmp) found->kind = nullptr;
      return found;
    }
    loadModulesOnce();
  }
  return std::nullopt;
}

bool hasProperty(const std::string& className, const char* property) {
  const GType type = g_type_from_name(className.c_str());
  if (type == 0) return false;
  auto* objectClass = static_cast<GObjectClass*>(g_type_class_ref(type));
  const bool has = g_object_class_find_property(objectClass, property) != nullptr;
  g_type_class_unref(objectClass);
  return has;
}

// What makes one attempt at the pixels.
struct Plan {
  Loader loader;
  bool paged = false;  // the loader takes page and n
  int page = 0;
  int boxWidth = 1;
  int boxHeight = 1;
  int jpegShrink = 1;
  std::array<std::uint8_t, 3> background{};
  // A PNM picture of fewer rows than its header says: read from these bytes, which hold
  // only the rows present, and laid at this row of a black picture of the full height.
  std::optional<std::vector<unsigned char>> pnmRows;
  int pnmTop = 0;
  int fullWidth = 0;
  int fullHeight = 0;
  int orientation = 1;  // turned upright here, after the pixels (see orientation.h)
};

std::string optionsFor(const Plan& plan, bool strict, int shrink = 1) {
  std::string options = strict ? "fail_on=error" : "fail_on=none";
  if (plan.paged) options += ",page=" + std::to_string(plan.page) + ",n=1";
  if (shrink > 1) options += ",shrink=" + std::to_string(shrink);
  return options;
}

// The header alone: the size and pages, nothing decoded.
Image openHeader(std::span<const unsigned char> bytes, const Loader& loader,
                 const std::string& options) {
  if (loader.isMagick()) {
    return Image(vips_image_new_from_buffer(bytes.data(), bytes.size(), options.c_str(), "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr));
  }
  Source source(vips_source_new_from_memory(bytes.data(), bytes.size()));
  if (!source) return nullptr;
  return Image(vips_image_new_from_source(source.get(), options.c_str(), "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
}

// Why an attempt stopped: at the header or a step before the pixels (row -1), or at a row.
struct Trouble {
  int row = -1;
  std::string reason;
};

template <class Step>
bool apply(Image& image, Step step) {
  VipsImage* out = nullptr;
  if (step(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

// The picture as libvips's pipeline: shrunk to the box, as stored, sRGB, 8-bit RGB.
Image buildPipeline(std::span<const unsigned char> bytes, const Plan& plan, bool strict) {
  VipsImage* out = nullptr;
  Image image;
  if (plan.pnmRows) {
    Source source(vips_source_new_from_memory(plan.pnmRows->data(), plan.pnmRows->size()));
    Image rows(vips_image_new_from_source(source.get(), optionsFor(plan, strict).c_str(), "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!rows || vips_embed(rows.get(), &out, 0, plan.pnmTop, plan.fullWidth, plan.fullHeight,
                            "extend", VIPS_EXTEND_BLACK, nullptr) != 0) {
      return nullptr;
    }
    Image whole(out);
    if (vips_thumbnail_image(whole.get(), &out, plan.boxWidth, "height", plan.boxHeight, "size",
                             VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else if (plan.loader.isJpeg()) {
    // vips_thumbnail keeps twice the size it needs from the JPEG decoder; the decoder's own
    // shrink by up to 8 is sharp enough for 256 colours, and decoding a quarter of the
    // pixels is most of the time of a large photograph. (vips_thumbnail's own choice of
    // shrink is not taken: it leaves a size of 0 for a picture of a line or a column.)
    Image shrunk = openHeader(bytes, plan.loader, optionsFor(plan, strict, plan.jpegShrink));
    if (!shrunk || vips_thumbnail_image(shrunk.get(), &out, plan.boxWidth, "height", plan.boxHeight,
                                        "size", VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else if (plan.loader.isMagick()) {
    if (vips_thumbnail_buffer(const_cast<unsigned char*>(bytes.data()), bytes.size(), &out,
                              plan.boxWidth, "height", plan.boxHeight, "size", VIPS_SIZE_DOWN,
                              "no_rotate", TRUE, "option_string", optionsFor(plan, strict).c_str(),
                              nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else {
    // vips_thumbnail shrinks while decoding where the loader can (WebP, ...), turns the
    // picture upright, imports embedded profiles and CMYK, and works in sRGB.
    Source source(vips_source_new_from_memory(bytes.data(), bytes.size()));
    if (!source ||
        vips_thumbnail_source(source.get(), &out, plan.boxWidth, "height", plan.boxHeight, "size",
                              VIPS_SIZE_DOWN, "no_rotate", TRUE, "option_string",
                              optionsFor(plan, strict).c_str(), nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  }
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_colourspace(in, made, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return nullptr;
    }
  }
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* colour = vips_array_double_newv(3, static_cast<double>(plan.background[0]),
                                                     static_cast<double>(plan.background[1]),
                                                     static_cast<double>(plan.background[2]));
    const bool flat = apply(image, [&](VipsImage* in, VipsImage** made) {
      return vips_flatten(in, made, "background", colour, nullptr);
    });
    vips_area_unref(VIPS_AREA(colour));
    if (!flat) return nullptr;
  }
  if (vips_image_get_bands(image.get()) > 3) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_extract_band(in, made, 0, "n", 3, nullptr);
        })) {
      return nullptr;
    }
  }
  if (vips_image_get_bands(image.get()) < 3) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_colourspace(in, made, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return nullptr;
    }
  }
  if (!apply(image,
             [](VipsImage* in, VipsImage** made) { return vips_cast_uchar(in, made, nullptr); })) {
    return nullptr;
  }
  return image;
}

// Computes the pixels strip by strip on the calling thread (never on libvips's workers), so
// that every warning of the picture reaches this thread's log. Written straight into the
// picture's own buffer: the pixels are never held twice.
std::optional<Trouble> computePixels(VipsImage* image, RgbaPicture& picture,
                                     const LoadTicket& ticket, const WarningLog& warnings) {
  if (vips_image_get_bands(image) != 3 || vips_image_get_format(image) != VIPS_FORMAT_UCHAR) {
    return Trouble{-1, "it has " + std::to_string(vips_image_get_bands(image)) + " channels"};
  }
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.rgba.assign(std::size_t{picture.width} * picture.height * 4, 0);
  Region region(vips_region_new(image));
  if (!region) return Trouble{-1, failureReason(ticket, warnings)};
  const std::size_t rowPixels = picture.width;
  for (int top = 0; top < height; top += kStripRows) {
    const VipsRect strip{0, top, width, std::min(kStripRows, height - top)};
    if (vips_region_prepare(region.get(), &strip) != 0) {
      return Trouble{top, failureReason(ticket, warnings)};
    }
    // Opacity is added here: libvips's operation for it may copy a small picture to memory
    // on its worker threads.
    for (int y = top; y < top + strip.height; ++y) {
      const auto* from =
          reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region.get(), 0, y));
      unsigned char* to = picture.rgba.data() + static_cast<std::size_t>(y) * rowPixels * 4;
      for (std::size_t x = 0; x < rowPixels; ++x) {
        to[4 * x] = from[3 * x];
        to[4 * x + 1] = from[3 * x + 1];
        to[4 * x + 2] = from[3 * x + 2];
        to[4 * x + 3] = 255;
      }
    }
  }
  return std::nullopt;
}

std::optional<Trouble> attempt(std::span<const unsigned char> bytes, const Plan& plan, bool strict,
                               RgbaPicture& picture, const LoadTicket& ticket,
                               const WarningLog& warnings) {
  Image image = buildPipeline(bytes, plan, strict);
  if (!image) return Trouble{-1, failureReason(ticket, warnings)};
  return computePixels(image.get(), picture, ticket, warnings);
}

// The scale that fits w x h inside the box, at most 1.
double fitScale(double w, double h, double boxWidth, double boxHeight) {
  return std::min({1.0, boxWidth / w, boxHeight / h});
}

// The JPEG decoder's shrink (1, 2, 4 or 8) for a picture of `width` x `height` to be shrunk
// by `factor`: the largest that still leaves at least the size needed, and at least one
// pixel each way (libvips's JPEG reader aborts the process on a size it rounds to 0).
int jpegShrinkFor(double factor, std::uint64_t width, std::uint64_t height) {
  int shrink = 1;
  while (shrink < 8 && 2.0 * shrink <= factor && 2u * shrink <= std::min(width, height)) {
    shrink *= 2;
  }
  return shrink;
}

std::string rowsMissing(int from, std::uint32_t height) {
  const auto missing = static_cast<double>(height - static_cast<std::uint32_t>(from));
  const long percent = std::lround(100.0 * missing / height);
  return "rows " + std::to_string(from + 1) + " to " + std::to_string(height) + " of " +
         std::to_string(height) + " (" + std::to_string(percent) + " %)";
}

Failure refused(std::string text) { return Failure{ExitStatus::kRefused, std::move(text)}; }

// Of the kinds veldrin-import reads, those whose signature no other file begins with: bytes
// that start so but that no loader takes are a damaged picture of that kind.
bool hasPictureSignature(std::span<const unsigned char> bytes) {
  switch (pictureKindOf(bytes)) {
    case PictureKind::kPng:
    case PictureKind::kJpeg:
    case PictureKind::kGif:
    case PictureKind::kTiff:
    case PictureKind::kWebp:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool startPictureLoading(const char* programName, std::string& error) {
#ifdef VELDRIN_VIPS_MODULE_DIR
  if (g_getenv("VIPSHOME") == nullptr) g_setenv("VIPSHOME", "/nonexistent/veldrin-import", TRUE);
#endif
  if (VIPS_INIT(programName) != 0) {
    error = vips_error_buffer();
    vips_error_clear();
    if (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  // One picture, read once: no cache of operations is needed, and none is kept.
  vips_cache_set_max(0);
  // libvips's own guard: the loaders it does not trust to read hostile files are off, but
  // for those veldrin-import lets through by the kind of file (findLoader).
  vips_block_untrusted_set(TRUE);
  for (const char* allowed : {"VipsForeignLoadPpm", "VipsForeignLoadSvg", "VipsForeignLoadMagick"})
    vips_operation_block_set(allowed, FALSE);
  // GLib's own domains too: libvips's code sets bad values from a hostile header there.
  for (const char* domain : {"VIPS", "GLib-GObject", "GLib"}) {
    g_log_set_handler(domain,
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                      onVipsWarning, nullptr);
  }
  return true;
}

void stopPictureLoading() { vips_shutdown(); }

LoadedPicture loadPicture(const std::string& name, const LoadRequest& request) {
  const Naming naming = namingOf(name);
  ReadableInput input;
  ReadableInput::Problem problem;
  if (!ReadableInput::open(name, input, problem)) {
    if (problem.error != 0) {
      throw Failure{ExitStatus::kOpen,
                    "cannot open " + naming.sentence + ": " + std::strerror(problem.error)};
    }
    throw Failure{ExitStatus::kOpen, "cannot read " + naming.sentence + ": it is " +
                                         describeKind(problem.kind) +
                                         "; veldrin-import reads regular files and - (standard "
                                         "input)"};
  }
  const std::uint64_t limit = byteLimitFor(request.maxPixels);
  const std::string tooLong = ", more than a picture of at most " +
                              std::to_string(request.maxPixels) +
                              " pixels needs; --max-pixels N raises the limit";
  if (input.size() > limit) {
    throw refused(naming.sentence + " holds " + std::to_string(input.size()) + " bytes" + tooLong);
  }
  std::vector<unsigned char> bytes;
  const auto readFailed = [&] {
    return Failure{ExitStatus::kOpen,
                   "cannot read " + naming.sentence + ": " + std::strerror(errno)};
  };
  if (input.isStream()) {
    // The kind first, from the signature: a stream of no picture is refused at once.
    if (!input.readUpTo(bytes, kSignatureBytes)) throw readFailed();
    if (bytes.empty()) throw refused(naming.sentence + " is empty: it holds no picture");
    WarningLog unheard;  // the whole picture is looked at again below
    const WarningScope scope(unheard);
    const std::optional<Loader> loader = findLoader(bytes);
    if ((!loader || loader->kind == nullptr) && !hasPictureSignature(bytes)) {
      throw refused(naming.sentence +
                    " is not a picture that can be read: it is of no kind veldrin-import reads");
    }
    if (!input.readUpTo(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(
                                   limit + 1, std::numeric_limits<std::size_t>::max())))) {
      throw readFailed();
    }
    if (bytes.size() > limit) {
      throw refused(naming.sentence + " holds more than " + std::to_string(limit) + " bytes" +
                    tooLong);
    }
  } else {
    std::span<const unsigned char> whole;
    if (!input.mapWhole(whole)) throw readFailed();
    return loadPictureFromMemory(whole, name, request);
  }
  return loadPictureFromMemory(bytes, name, request);
}

LoadedPicture loadPictureFromMemory(std::span<const unsigned char> bytes, const std::string& name,
                                    const LoadRequest& request) {
  const Naming naming = namingOf(name);
  WarningLog warnings;
  const WarningScope scope(warnings);
  const std::string unreadable = naming.sentence + " is not a picture that can be read: ";
  if (bytes.empty()) throw refused(naming.sentence + " is empty: it holds no picture");
  if (bytes.size() > byteLimitFor(request.maxPixels)) {
    throw refused(naming.sentence + " holds " + std::to_string(bytes.size()) +
                  " bytes, more than a picture of at most " + std::to_string(request.maxPixels) +
                  " pixels needs; --max-pixels N raises the limit");
  }
  const std::optional<Loader> loader = findLoader(bytes);
  const bool signature = hasPictureSignature(bytes);
  if (signature && (!loader || loader->kind == nullptr || loader->isMagick())) {
    throw refused(naming.sentence + " is damaged: its header cannot be read");
  }
  if (!loader) throw refused(unreadable + "it is of no kind veldrin-import reads");
  if (loader->kind == nullptr && loader->isMagick()) {
    throw refused(unreadable + "it is of no kind veldrin-import reads");  // ImageMagick's guess
  }
  if (loader->kind == nullptr) {
    const char* nickname = vips_nickname_find(g_type_from_name(loader->className.c_str()));
    throw refused(unreadable + "veldrin-import does not take the files libvips reads with " +
                  (nickname != nullptr ? nickname : loader->className.c_str()));
  }

  LoadedPicture loaded;
  const GatePass pass(loader->kind->onWorkers, warnings);
  const LoadTicket ticket;
  const std::string damagedHint = " (--accept-damaged keeps what can be read)";

  Plan plan;
  plan.loader = *loader;
  plan.paged = loader->kind->pages != nullptr && hasProperty(loader->className, "page") &&
               hasProperty(loader->className, "n");
  plan.background = request.background;
  if (request.page < 0) {
    throw refused(naming.sentence + ": --page takes 0 or more, not " +
                  std::to_string(request.page));
  }

  // The header of the first page: the number of pages, and whether a damaged header is to be
  // taken as it can be read.
  bool strict = true;
  Image header = openHeader(bytes, *loader, optionsFor(plan, true));
  std::string damage;  // why the picture is damaged, once it is known to be
  if (!header) {
    damage = failureReason(ticket, warnings);
    if (!request.acceptDamaged)
      throw refused(naming.sentence + " is damaged: " + damage + damagedHint);
    strict = false;
    header = openHeader(bytes, *loader, optionsFor(plan, false));
    if (!header) throw refused(naming.sentence + " is damaged: " + failureReason(ticket, warnings));
  }
  if (plan.paged) {
    int pages = 1;
    if (vips_image_get_typeof(header.get(), VIPS_META_N_PAGES) != 0 &&
        vips_image_get_int(header.get(), VIPS_META_N_PAGES, &pages) != 0) {
      pages = 1;
    }
    pages = std::max(pages, 1);
    const std::string what = loader->kind->pages;
    if (request.page >= pages) {
      throw refused(naming.sentence + " has " + std::to_string(pages) + " " +
                    (pages == 1 ? what.substr(0, what.size() - 1) : what) + "; --page " +
                    std::to_string(request.page) + " asks for number " +
                    std::to_string(request.page + 1));
    }
    if (pages > 1) {
      loaded.notes.push_back(
          naming.sentence + ": uses " +
          (request.page == 0
               ? "the first of " + std::to_string(pages) + " " + what + "; --page N takes another"
               : what.substr(0, what.size() - 1) + " " + std::to_string(request.page + 1) + " of " +
                     std::to_string(pages) + " (--page " + std::to_string(request.page) + ")"));
    }
    plan.page = request.page;
    if (plan.page > 0) {
      header = openHeader(bytes, *loader, optionsFor(plan, strict));
      if (!header) {
        throw refused(naming.sentence + " is damaged: " + failureReason(ticket, warnings) +
                      (strict ? damagedHint : ""));
      }
    }
  } else if (request.page > 0) {
    throw refused(naming.sentence + " holds one picture; --page " + std::to_string(request.page) +
                  " asks for another");
  }

  // The size as stored decides the cost, before a pixel is decoded.
  const auto storedWidth = static_cast<std::uint64_t>(vips_image_get_width(header.get()));
  const auto storedHeight = static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  if (storedWidth * storedHeight > request.maxPixels) {
    throw refused(naming.sentence + " is " + std::to_string(storedWidth) + " x " +
                  std::to_string(storedHeight) + " pixels, more than the " +
                  std::to_string(request.maxPixels) +
                  " that --max-pixels allows; --max-pixels N raises the limit");
  }
  double width = static_cast<double>(storedWidth);
  double height = static_cast<double>(storedHeight);
  plan.orientation = vips_image_get_orientation(header.get());
  const bool swaps = orientationSwaps(plan.orientation);
  if (swaps) std::swap(width, height);
  header.reset();

  // libvips's text reader of PNM fills missing samples without a word, slowly: its rows are
  // counted here instead.
  if (startsWith(loader->className.c_str(), "VipsForeignLoadPpm")) {
    if (const std::optional<PnmLayout> layout = pnmLayout(bytes); layout && !layout->complete()) {
      const auto fullHeight = static_cast<std::uint32_t>(layout->height);
      const auto present = static_cast<int>(layout->rowsPresent);
      const std::string rows = rowsMissing(present, fullHeight);
      if (!request.acceptDamaged) {
        throw refused(naming.sentence + " is damaged: its data end early; " + rows +
                      " are missing" + damagedHint);
      }
      if (present == 0) {
        throw refused(naming.sentence + " is damaged: its data end before the first row");
      }
      plan.pnmRows = pnmOfRowsPresent(bytes, *layout);
      plan.fullWidth = static_cast<int>(layout->width);
      plan.fullHeight = static_cast<int>(layout->height);
      plan.pnmTop = layout->bottomUp ? plan.fullHeight - present : 0;
      loaded.notes.push_back(naming.sentence + " is damaged: its data end early; " + rows +
                             " were missing and are black");
    }
  }

  double scale = 1.0;
  if (request.fit) scale = fitScale(width, height, (*request.fit)[0], (*request.fit)[1]);
  const double limited = std::min(scale, fitScale(width, height, kMaxWidth, kMaxHeight));
  if (limited < scale) {
    const auto w = static_cast<long>(std::lround(width * scale));
    const auto h = static_cast<long>(std::lround(height * scale));
    loaded.notes.push_back(naming.sentence + " is " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels" + (request.fit ? " after --fit" : "") +
                           "; shrunk to fit " + std::to_string(kMaxWidth) + " x " +
                           std::to_string(kMaxHeight) + ", the largest a MAG file of it holds");
  }
  // The box the thumbnail operation fits into: exactly the scaled size, rounded up so that
  // rounding never shrinks a picture that needs no shrinking, and never beyond the box asked
  // for or the limits, which a rounding error could pass.
  double widthLimit = kMaxWidth;
  double heightLimit = kMaxHeight;
  if (request.fit) {
    widthLimit = std::min(widthLimit, static_cast<double>((*request.fit)[0]));
    heightLimit = std::min(heightLimit, static_cast<double>((*request.fit)[1]));
  }
  plan.boxWidth = static_cast<int>(std::clamp(std::ceil(width * limited - 1e-6), 1.0, widthLimit));
  plan.boxHeight =
      static_cast<int>(std::clamp(std::ceil(height * limited - 1e-6), 1.0, heightLimit));
  if (loader->isJpeg()) plan.jpegShrink = jpegShrinkFor(1.0 / limited, storedWidth, storedHeight);
  // libvips shrinks the picture as stored, so the box is turned the same way.
  if (swaps) std::swap(plan.boxWidth, plan.boxHeight);

  if (strict) {
    std::optional<Trouble> trouble = attempt(bytes, plan, true, loaded.picture, ticket, warnings);
    if (!trouble && warnings.tileFailed()) trouble = Trouble{-1, warnings.first()};
    if (!trouble) {
      loaded.picture = upright(std::move(loaded.picture), plan.orientation);
      loaded.warning = warnings.folded(naming);
      return loaded;
    }
    const std::string where =
        trouble->row < 0
            ? ""
            : "; " + rowsMissing(trouble->row, loaded.picture.height) + " cannot be read";
    if (!request.acceptDamaged) {
      throw refused(naming.sentence + " is damaged: " + trouble->reason + where + damagedHint);
    }
    damage = trouble->reason + where;
  }
  // Taken as far as it can be read: the decoder fills in what is missing.
  loaded.picture = RgbaPicture();
  if (const std::optional<Trouble> trouble =
          attempt(bytes, plan, false, loaded.picture, ticket, warnings)) {
    throw refused(naming.sentence + " is damaged: " + trouble->reason);
  }
  loaded.picture = upright(std::move(loaded.picture), plan.orientation);
  loaded.notes.push_back(naming.sentence + " is damaged (" + damage +
                         "); converted as far as it could be read");
  loaded.warning = warnings.folded(naming);
  return loaded;
}

}  // namespace veldrin::import
