#pragma once
// Owning handles of libvips's objects: each lets go of its reference when it goes.

#include <vips/vips.h>

#include <memory>

namespace veldrin::import {

/// Drops one reference of a GObject.
struct ObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};

/// A picture of libvips: a file's header, or a step of the pipeline.
using Image = std::unique_ptr<VipsImage, ObjectRelease>;
/// Bytes as libvips's loaders read them.
using Source = std::unique_ptr<VipsSource, ObjectRelease>;
/// Pixels of a picture computed on request.
using Region = std::unique_ptr<VipsRegion, ObjectRelease>;

}  // namespace veldrin::import
