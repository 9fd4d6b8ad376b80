#include "import/load_plan.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "import/orientation.h"
#include "import/pnm_check.h"

namespace veldrin::import {
namespace {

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

// The note for a shrink to the MAG file's limits that the request did not ask for.
std::string limitNote(const Naming& naming, long width, long height, const LoadRequest& request) {
  std::string shape;
  if (!request.fit && !request.aspect.square()) {
    shape = " of the shape " + std::to_string(request.aspect.width) + ":" +
            std::to_string(request.aspect.height);
  }
  return naming.sentence + " is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels" + shape + (request.fit ? " after --fit" : "") + "; shrunk to fit " +
         std::to_string(kMaxWidth) + " x " + std::to_string(kMaxHeight) +
         ", the largest a MAG file of it holds";
}

// Square pixels: the box libvips fits the picture into, keeping its proportions, for the
// picture upright (`width` x `height`).
void fitSquarePixels(double width, double height, std::uint64_t storedWidth,
                     std::uint64_t storedHeight, const LoadRequest& request, const Naming& naming,
                     PlannedLoad& planned) {
  Plan& plan = planned.plan;
  double scale = 1.0;
  if (request.fit) scale = fitScale(width, height, (*request.fit)[0], (*request.fit)[1]);
  const double limited = std::min(scale, fitScale(width, height, kMaxWidth, kMaxHeight));
  if (limited < scale) {
    planned.notes.push_back(
        limitNote(naming, std::lround(width * scale), std::lround(height * scale), request));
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
  if (plan.loader.isJpeg()) {
    plan.jpegShrink = jpegShrinkFor(1.0 / limited, storedWidth, storedHeight);
  }
}

// Pixels of another shape: the exact size the picture takes on them, each axis scaled by
// its own factor.
void fitShapedPixels(double width, double height, std::uint64_t storedWidth,
                     std::uint64_t storedHeight, const LoadRequest& request, const Naming& naming,
                     PlannedLoad& planned) {
  Plan& plan = planned.plan;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  PixelBox box{kMaxWidth, kMaxHeight};
  if (request.fit) box = {std::min(box[0], (*request.fit)[0]), std::min(box[1], (*request.fit)[1])};
  const PixelBox asked = shownSize(w, h, request.aspect, request.fit);
  const PixelBox size = shownSize(w, h, request.aspect, box);
  if (size != asked) planned.notes.push_back(limitNote(naming, asked[0], asked[1], request));
  plan.exactSize = true;
  plan.boxWidth = static_cast<int>(size[0]);
  plan.boxHeight = static_cast<int>(size[1]);
  // The decoder may shrink as far as the axis that is shrunk least.
  if (plan.loader.isJpeg()) {
    plan.jpegShrink =
        jpegShrinkFor(std::min(width / size[0], height / size[1]), storedWidth, storedHeight);
  }
}

}  // namespace

PlannedLoad planLoad(std::span<const unsigned char> bytes, const Loader& loader,
                     const LoadRequest& request, const Naming& naming, const LoadTicket& ticket,
                     const WarningLog& warnings) {
  PlannedLoad planned;
  Plan& plan = planned.plan;
  plan.loader = loader;
  plan.paged = loader.takesPages();
  plan.background = request.background;
  if (request.page < 0) {
    throw refused(naming.sentence + ": --page takes 0 or more, not " +
                  std::to_string(request.page));
  }

  // The header of the first page: the number of pages, and whether a damaged header is to be
  // taken as it can be read.
  bool& strict = planned.strict;
  Image header = openHeader(bytes, loader, optionsFor(plan, true));
  std::string& damage = planned.damage;
  if (!header) {
    damage = failureReason(ticket, warnings);
    if (!request.acceptDamaged)
      throw refused(naming.sentence + " is damaged: " + damage + kDamagedHint);
    strict = false;
    header = openHeader(bytes, loader, optionsFor(plan, false));
    if (!header) throw refused(naming.sentence + " is damaged: " + failureReason(ticket, warnings));
  }
  if (plan.paged) {
    int pages = 1;
    if (vips_image_get_typeof(header.get(), VIPS_META_N_PAGES) != 0 &&
        vips_image_get_int(header.get(), VIPS_META_N_PAGES, &pages) != 0) {
      pages = 1;
    }
    pages = std::max(pages, 1);
    const std::string what = loader.kind->pages;
    if (request.page >= pages) {
      throw refused(naming.sentence + " has " + std::to_string(pages) + " " +
                    (pages == 1 ? what.substr(0, what.size() - 1) : what) + "; --page " +
                    std::to_string(request.page) + " asks for number " +
                    std::to_string(request.page + 1));
    }
    if (pages > 1) {
      planned.notes.push_back(
          naming.sentence + ": uses " +
          (request.page == 0
               ? "the first of " + std::to_string(pages) + " " + what + "; --page N takes another"
               : what.substr(0, what.size() - 1) + " " + std::to_string(request.page + 1) + " of " +
                     std::to_string(pages) + " (--page " + std::to_string(request.page) + ")"));
    }
    plan.page = request.page;
    if (plan.page > 0) {
      header = openHeader(bytes, loader, optionsFor(plan, strict));
      if (!header) {
        throw refused(naming.sentence + " is damaged: " + failureReason(ticket, warnings) +
                      (strict ? kDamagedHint : ""));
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
  if (loader.isPnm()) {
    if (const std::optional<PnmLayout> layout = pnmLayout(bytes); layout && !layout->complete()) {
      const auto fullHeight = static_cast<std::uint32_t>(layout->height);
      const auto present = static_cast<int>(layout->rowsPresent);
      const std::string rows = rowsMissing(present, fullHeight);
      if (!request.acceptDamaged) {
        throw refused(naming.sentence + " is damaged: its data end early; " + rows +
                      " are missing" + kDamagedHint);
      }
      if (present == 0) {
        throw refused(naming.sentence + " is damaged: its data end before the first row");
      }
      plan.pnmRows = pnmOfRowsPresent(bytes, *layout);
      plan.fullWidth = static_cast<int>(layout->width);
      plan.fullHeight = static_cast<int>(layout->height);
      plan.pnmTop = layout->bottomUp ? plan.fullHeight - present : 0;
      planned.notes.push_back(naming.sentence + " is damaged: its data end early; " + rows +
                              " were missing and are black");
    }
  }

  if (request.aspect.square()) {
    fitSquarePixels(width, height, storedWidth, storedHeight, request, naming, planned);
  } else {
    fitShapedPixels(width, height, storedWidth, storedHeight, request, naming, planned);
  }
  // libvips shrinks the picture as stored, so the box is turned the same way.
  if (swaps) std::swap(plan.boxWidth, plan.boxHeight);

  return planned;
}

}  // namespace veldrin::import
