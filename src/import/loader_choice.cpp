#include "import/loader_choice.h"

#include <vips/vips.h>

#include <cstring>
#include <mutex>

#include "core/signatures.h"
#include "import/load_messages.h"
#include "import/vips_handles.h"

namespace veldrin::import {
namespace {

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

bool hasProperty(const std::string& className, const char* property) {
  const GType type = g_type_from_name(className.c_str());
  if (type == 0) return false;
  auto* objectClass = static_cast<GObjectClass*>(g_type_class_ref(type));
  const bool has = g_object_class_find_property(objectClass, property) != nullptr;
  g_type_class_unref(objectClass);
  return has;
}

}  // namespace

bool Loader::isJpeg() const {
  return kind != nullptr && startsWith(kind->className, "VipsForeignLoadJpeg");
}

bool Loader::isPnm() const { return startsWith(className.c_str(), "VipsForeignLoadPpm"); }

bool Loader::takesPages() const {
  return kind != nullptr && kind->pages != nullptr && hasProperty(className, "page") &&
         hasProperty(className, "n");
}

void keepModulesOut() {
#ifdef VELDRIN_VIPS_MODULE_DIR
  if (g_getenv("VIPSHOME") == nullptr) g_setenv("VIPSHOME", "/nonexistent/veldrin-import", TRUE);
#endif
}

void allowOnlyOurLoaders() {
  vips_block_untrusted_set(TRUE);
  for (const char* allowed : {"VipsForeignLoadPpm", "VipsForeignLoadSvg", "VipsForeignLoadMagick"})
    vips_operation_block_set(allowed, FALSE);
}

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
    clearVipsErrors();  // "not in a known format" is no failure yet
    if (found) {
      for (const LoaderKind& kind : kLoaders) {
        if (startsWith(found->className.c_str(), kind.className)) found->kind = &kind;
      }
      const bool bmp = pictureKindOf(bytes) == PictureKind::kBmp;
      if (found->kind != nullptr && found->isMagick() && !bmp) found->kind = nullptr;
      return found;
    }
    loadModulesOnce();
  }
  return std::nullopt;
}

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

}  // namespace veldrin::import
