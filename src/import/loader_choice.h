#pragma once
// Which of libvips's loaders may read a picture: those veldrin-import uses, chosen by the
// bytes, with every other loader blocked before it sees them, and libvips's loadable
// modules kept out until a file needs one.

#include <optional>
#include <span>
#include <string>

namespace veldrin::import {

/// A loader veldrin-import uses, by libvips's class name.
struct LoaderKind {
  const char* className;   ///< the loader and its _source and _buffer forms
  const char* pages;       ///< what its pages are called, where it has them
  bool onWorkers = false;  ///< decodes on libvips's worker threads, whatever the access
};

/// The loader libvips would use for some bytes.
struct Loader {
  std::string className;
  bool fromSource = true;            ///< reads a source; else only a buffer (ImageMagick)
  const LoaderKind* kind = nullptr;  ///< nothing: one veldrin-import does not use
  bool isJpeg() const;
  bool isMagick() const { return !fromSource; }
  bool isPnm() const;
  /// True when it has pages and takes the options of one (page and n).
  bool takesPages() const;
};

/// Before libvips starts: its loadable modules are kept out (unless the user set VIPSHOME),
/// and findLoader loads the two a user needs only for a file of no built-in kind.
void keepModulesOut();

/// Once libvips has started: the loaders it does not trust with hostile files are blocked,
/// but for those veldrin-import allows by the kind of file (findLoader).
void allowOnlyOurLoaders();

/// The loader libvips would use for these bytes; nothing when none takes them. ImageMagick
/// is used only for BMP, by its signature: for any other file it is no loader of ours.
std::optional<Loader> findLoader(std::span<const unsigned char> bytes);

/// True for bytes that begin as a kind whose signature no other file begins with (PNG,
/// JPEG, GIF, TIFF, WebP): where no loader takes them, they are a damaged picture.
bool hasPictureSignature(std::span<const unsigned char> bytes);

}  // namespace veldrin::import
