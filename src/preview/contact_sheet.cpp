#include "preview/contact_sheet.h"

#include <libdeflate.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <variant>

#include "core/messages.h"
#include "mag/mag_decoder.h"
#include "mag/mag_header.h"
#include "platform/processor.h"
#include "preview/vips_calls.h"

namespace veldrin {
namespace {

constexpr std::uint32_t kPadding = 8;
constexpr std::uint32_t kLabelHeight = 14;
constexpr const char* kLabelFont = "sans 9";
constexpr std::uint8_t kBackground = 0xF4;
constexpr std::array<std::uint8_t, 3> kInk = {0x20, 0x20, 0x20};
constexpr std::array<std::uint8_t, 3> kMark = {0xC0, 0x20, 0x20};
constexpr std::array<std::uint8_t, 3> kMarkedCell = {0xF8, 0xDC, 0xDC};
// The sheet is mostly flat background and small thumbnails: a fast level costs little size.
constexpr int kPngCompression = 1;

struct ImageDeleter {
  decltype(&g_object_unref) unref = nullptr;
  void operator()(VipsImage* image) const { unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageDeleter>;

Image own(const VipsCalls& vips, VipsImage* image) {
  return Image(image, ImageDeleter{vips.g_object_unref});
}

std::string vipsReason(const VipsCalls& vips) {
  std::string reason = vips.vips_error_buffer();
  vips.vips_error_clear();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason.empty() ? std::string("libvips failed") : reason;
}

// The sheet's pixels, RGB; each worker draws only into its own cells.
class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), pixels_(std::size_t{width} * height * 3, kBackground) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::vector<std::uint8_t>& pixels() { return pixels_; }

  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
            const std::array<std::uint8_t, 3>& colour) {
    for (std::uint32_t row = y; row < y + h; ++row) {
      for (std::uint32_t column = x; column < x + w; ++column) set(column, row, colour);
    }
  }

  // RGB pixels of a w x h picture, placed at (x, y).
  void paste(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
             const std::uint8_t* rgb) {
    for (std::uint32_t row = 0; row < h; ++row) {
      std::copy_n(rgb + std::size_t{row} * w * 3, std::size_t{w} * 3,
                  pixels_.begin() + static_cast<std::ptrdiff_t>(offset(x, y + row)));
    }
  }

  // A one-band mask of coverage: ink where it covers.
  void blend(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::size_t stride,
             const std::uint8_t* mask, const std::array<std::uint8_t, 3>& ink) {
    for (std::uint32_t row = 0; row < h; ++row) {
      for (std::uint32_t column = 0; column < w; ++column) {
        const unsigned cover = mask[row * stride + column];
        std::uint8_t* at = pixels_.data() + offset(x + column, y + row);
        for (std::size_t c = 0; c < 3; ++c) {
          at[c] = static_cast<std::uint8_t>((at[c] * (255 - cover) + ink[c] * cover + 127) / 255);
        }
      }
    }
  }

  void set(std::uint32_t x, std::uint32_t y, const std::array<std::uint8_t, 3>& colour) {
    std::copy(colour.begin(), colour.end(),
              pixels_.begin() + static_cast<std::ptrdiff_t>(offset(x, y)));
  }

 private:
  std::size_t offset(std::uint32_t x, std::uint32_t y) const {
    return (std::size_t{y} * width_ + x) * 3;
  }
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

struct Cell {
  std::uint32_t x = 0;  // the thumbnail box's top left corner
  std::uint32_t y = 0;
};

// The picture scaled into the box with the shape its screen shows; a 200-line picture is
// stretched to twice its height by the scaling itself, and every picture to the height of
// the screen's pixel.
void drawThumbnail(const VipsCalls& vips, Canvas& canvas, const Cell& cell,
                   const SheetLayout& layout, const DecodedMag& mag,
                   std::vector<std::uint8_t>& rgb) {
  const auto width = static_cast<std::uint32_t>(mag.width);
  const auto height = static_cast<std::uint32_t>(mag.height);
  const double lines =
      ((mag.header.screenMode & kScreenMode200Lines) != 0 ? 2.0 : 1.0) * layout.pixelHeight;
  const double scale = std::min({1.0, double(layout.thumbnailWidth) / width,
                                 double(layout.thumbnailHeight) / (height * lines)});
  rgb.resize(std::size_t{width} * height * 3);
  std::uint8_t* to = rgb.data();
  for (const std::uint8_t index : mag.pixels) {
    const auto& colour = mag.palette[index];
    to[0] = colour[0];
    to[1] = colour[1];
    to[2] = colour[2];
    to += 3;
  }
  Image source =
      own(vips, vips.vips_image_new_from_memory(rgb.data(), rgb.size(), static_cast<int>(width),
                                                static_cast<int>(height), 3, VIPS_FORMAT_UCHAR));
  if (!source) throw Failure(ExitStatus::kRefused, vipsReason(vips));
  VipsImage* scaled = nullptr;
  // A gap of 1 makes whole factors (640 x 400 into 160 x 100) one box shrink, several times
  // faster than the default's shrink and lanczos reduction, and as good for a thumbnail.
  if (vips.vips_resize(source.get(), &scaled, scale, "vscale", scale * lines, "gap", 1.0,
                       nullptr) != 0) {
    throw Failure(ExitStatus::kRefused, "the picture cannot be scaled: " + vipsReason(vips));
  }
  Image thumbnail = own(vips, scaled);
  std::size_t size = 0;
  std::unique_ptr<void, decltype(&g_free)> pixels(
      vips.vips_image_write_to_memory(thumbnail.get(), &size), vips.g_free);
  if (!pixels)
    throw Failure(ExitStatus::kRefused, "the picture cannot be scaled: " + vipsReason(vips));
  const auto w = std::min<std::uint32_t>(
      static_cast<std::uint32_t>(vips.vips_image_get_width(thumbnail.get())),
      layout.thumbnailWidth);
  const auto h = std::min<std::uint32_t>(
      static_cast<std::uint32_t>(vips.vips_image_get_height(thumbnail.get())),
      layout.thumbnailHeight);
  const auto stride = static_cast<std::size_t>(vips.vips_image_get_width(thumbnail.get()));
  const auto* from = static_cast<const std::uint8_t*>(pixels.get());
  const std::uint32_t x = cell.x + (layout.thumbnailWidth - w) / 2;
  const std::uint32_t y = cell.y + (layout.thumbnailHeight - h) / 2;
  for (std::uint32_t row = 0; row < h; ++row)
    canvas.paste(x, y + row, w, 1, from + row * stride * 3);
}

// A cell whose picture could not be drawn: a pale box with a cross.
void markCell(Canvas& canvas, const Cell& cell, const SheetLayout& layout) {
  const std::uint32_t w = layout.thumbnailWidth;
  const std::uint32_t h = layout.thumbnailHeight;
  canvas.fill(cell.x, cell.y, w, h, kMarkedCell);
  const std::uint32_t steps = std::max(w, h);
  for (std::uint32_t i = 0; i < steps; ++i) {
    const std::uint32_t x = i * (w - 1) / std::max<std::uint32_t>(steps - 1, 1);
    const std::uint32_t y = i * (h - 1) / std::max<std::uint32_t>(steps - 1, 1);
    canvas.set(cell.x + x, cell.y + y, kMark);
    canvas.set(cell.x + w - 1 - x, cell.y + y, kMark);
  }
}

// Pango reads markup and needs UTF-8: the name is made valid, its control characters
// replaced, and escaped.
std::string labelMarkup(const VipsCalls& vips, const std::string& label) {
  gchar* valid = vips.g_utf8_make_valid(label.c_str(), static_cast<gssize>(label.size()));
  std::string text = valid;
  vips.g_free(valid);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  gchar* escaped = vips.g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string markup = escaped;
  vips.g_free(escaped);
  return markup;
}

// The name on one line under the box, centred; one wider than the box keeps its end, where
// a path's file name is.
void drawLabel(const VipsCalls& vips, Canvas& canvas, const Cell& cell, const SheetLayout& layout,
               const std::string& label) {
  if (label.empty()) return;
  VipsImage* rendered = nullptr;
  if (vips.vips_text(&rendered, labelMarkup(vips, label).c_str(), "font", kLabelFont, nullptr) !=
      0) {
    vips.vips_error_clear();  // a name that cannot be drawn leaves the space under the cell empty
    return;
  }
  Image text = own(vips, rendered);
  std::size_t size = 0;
  std::unique_ptr<void, decltype(&g_free)> mask(vips.vips_image_write_to_memory(text.get(), &size),
                                                vips.g_free);
  if (!mask) {
    vips.vips_error_clear();
    return;
  }
  const auto stride = static_cast<std::uint32_t>(vips.vips_image_get_width(text.get()));
  const std::uint32_t w = std::min(stride, layout.thumbnailWidth);
  const auto h = std::min<std::uint32_t>(
      static_cast<std::uint32_t>(vips.vips_image_get_height(text.get())), kLabelHeight);
  const std::uint32_t x = cell.x + (layout.thumbnailWidth - w) / 2;
  canvas.blend(x, cell.y + layout.thumbnailHeight + kPadding / 2, w, h, stride,
               static_cast<const std::uint8_t*>(mask.get()) + (stride - w), kInk);
}

// One picture in its cell; returns why it could not be drawn, or nothing. `rgb` is the
// worker's own buffer, kept from picture to picture: a fresh one each time costs more in
// page faults than the scaling.
std::string drawItem(const VipsCalls& vips, Canvas& canvas, const Cell& cell,
                     const SheetLayout& layout, const SheetItem& item,
                     std::vector<std::uint8_t>& rgb, ExitStatus& status) {
  const std::string name = item.name.empty() ? "'" + item.label + "'" : item.name;
  std::string failure;
  status = ExitStatus::kRefused;
  try {
    const std::vector<unsigned char> bytes = item.bytes();
    const auto decoded = decodeMag(bytes);
    if (const auto* damage = std::get_if<std::string>(&decoded)) {
      failure = name + " is damaged or not a MAG file: " + *damage;
    } else if (const DecodedMag& mag = std::get<DecodedMag>(decoded);
               mag.width <= 0 || mag.height <= 0) {
      failure = name + " holds an empty picture";
    } else {
      drawThumbnail(vips, canvas, cell, layout, mag, rgb);
    }
  } catch (const Failure& error) {
    failure = error.text();
    status = error.status();
  } catch (const std::bad_alloc&) {
    failure = "not enough memory to draw " + name;
  } catch (const std::exception& error) {  // a worker thread must not end the program
    failure = name + " cannot be drawn: " + error.what();
  }
  if (failure.empty()) {
    status = ExitStatus::kSuccess;
  } else {
    markCell(canvas, cell, layout);
  }
  drawLabel(vips, canvas, cell, layout, item.label);
  return failure;
}

// The rows of cells that are finished, from the top: the PNG is compressed while the
// pictures below are still being drawn, its lines handed over as their cells are done.
class RowsDone {
 public:
  RowsDone(std::uint32_t rows, std::uint32_t columns, std::size_t cells) : left_(rows, columns) {
    if (rows != 0) {
      left_.back() = static_cast<std::uint32_t>(cells - std::size_t{rows - 1} * columns);
    }
  }

  void cellDone(std::uint32_t row) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --left_[row];
      while (done_ < left_.size() && left_[done_] == 0) ++done_;
    }
    changed_.notify_all();
  }

  // Waits until rows 0 to `row` are all finished.
  void waitThrough(std::uint32_t row) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ > row; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> left_;  // cells still to draw in each row
  std::uint32_t done_ = 0;           // rows finished from the top
};

struct SheetSource {
  const VipsCalls* vips;
  RowsDone* rows;
  std::uint32_t cellHeight;
  std::uint32_t lastRow;
};

// libvips asks for the sheet's lines in order as it compresses them; each request waits for
// the rows of cells it covers, then takes the lines from the canvas where they lie.
int generateLines(VipsRegion* out, void* sequence, void*, void* b, gboolean*) {
  const auto& source = *static_cast<const SheetSource*>(b);
  const VipsRect& rect = out->valid;
  const auto bottom = static_cast<std::uint32_t>(rect.top + rect.height - 1);
  const std::uint32_t row =
      std::min(bottom < kPadding ? 0 : (bottom - kPadding) / source.cellHeight, source.lastRow);
  source.rows->waitThrough(row);
  auto* canvas = static_cast<VipsRegion*>(sequence);
  VipsRect wanted = rect;
  if (source.vips->vips_region_prepare(canvas, &wanted) != 0) return -1;
  return source.vips->vips_region_region(out, canvas, &wanted, wanted.left, wanted.top);
}

// The sheet as an image whose lines come from the canvas once drawn.
Image sheetImage(const VipsCalls& vips, Canvas& canvas, SheetSource& source, Image& memory) {
  memory = own(vips, vips.vips_image_new_from_memory(canvas.pixels().data(), canvas.pixels().size(),
                                                     static_cast<int>(canvas.width()),
                                                     static_cast<int>(canvas.height()), 3,
                                                     VIPS_FORMAT_UCHAR));
  Image image = own(vips, vips.vips_image_new());
  if (!memory || !image)
    throw Failure(ExitStatus::kWriteFailed, "the sheet cannot be made: " + vipsReason(vips));
  if (vips.vips_image_pipelinev(image.get(), VIPS_DEMAND_STYLE_THINSTRIP, memory.get(), nullptr) !=
          0 ||
      vips.vips_image_generate(image.get(), vips.vips_start_one, generateLines, vips.vips_stop_one,
                               memory.get(), &source) != 0) {
    throw Failure(ExitStatus::kWriteFailed, "the sheet cannot be made: " + vipsReason(vips));
  }
  return image;
}

unsigned char* putBigEndian32(unsigned char* to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<unsigned char>(value >> shift);
  return to;
}

// The PNG with a tEXt chunk Software right after its header, by which a later run knows its
// own sheet: libvips would store the text compressed, as zTXt.
std::vector<unsigned char> withSoftwareText(std::span<const unsigned char> png,
                                            std::string_view software) {
  constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR chunk
  constexpr std::string_view kTypeAndKeyword("tEXtSoftware\0", 13);
  if (png.size() < kAfterHeader) {
    throw Failure(ExitStatus::kWriteFailed, "the sheet's PNG cannot be made: it is cut short");
  }
  const std::size_t dataSize = kTypeAndKeyword.size() - 4 + software.size();
  std::vector<unsigned char> out(png.size() + 12 + dataSize);
  unsigned char* to = std::copy_n(png.begin(), kAfterHeader, out.begin()).base();
  to = putBigEndian32(to, static_cast<std::uint32_t>(dataSize));
  unsigned char* const type = to;
  to = std::copy(kTypeAndKeyword.begin(), kTypeAndKeyword.end(), to);
  to = std::copy(software.begin(), software.end(), to);
  to = putBigEndian32(to, libdeflate_crc32(0, type, static_cast<std::size_t>(to - type)));
  std::copy(png.begin() + kAfterHeader, png.end(), to);
  return out;
}

}  // namespace

ContactSheet makeContactSheet(std::span<const SheetItem> items, const SheetLayout& layout,
                              std::string_view software) {
  const VipsCalls vips = startVips();
  const std::uint32_t count = static_cast<std::uint32_t>(std::max<std::size_t>(items.size(), 1));
  const std::uint32_t columns = std::clamp<std::uint32_t>(layout.columns, 1, count);
  const std::uint32_t rows = (count + columns - 1) / columns;
  const std::uint32_t cellWidth = layout.thumbnailWidth + kPadding;
  const std::uint32_t cellHeight = layout.thumbnailHeight + kLabelHeight + kPadding;
  std::optional<Canvas> canvas;
  try {
    canvas.emplace(columns * cellWidth + kPadding, rows * cellHeight + kPadding);
  } catch (const std::bad_alloc&) {
    throw Failure(ExitStatus::kRefused,
                  "not enough memory for a sheet of " + std::to_string(items.size()) + " pictures");
  }

  ContactSheet sheet;
  sheet.failures.resize(items.size());
  sheet.statuses.resize(items.size(), ExitStatus::kSuccess);
  sheet.width = canvas->width();
  sheet.height = canvas->height();
  const unsigned threads = std::clamp<unsigned>(
      layout.threads == 0 ? usableProcessors() : layout.threads, 1, static_cast<unsigned>(count));
  RowsDone rowsDone(rows, columns, count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = next++; i < count; i = next++) {
      const Cell cell{kPadding + static_cast<std::uint32_t>(i % columns) * cellWidth + kPadding / 2,
                      kPadding + static_cast<std::uint32_t>(i / columns) * cellHeight};
      if (i < items.size()) {
        sheet.failures[i] = drawItem(vips, *canvas, cell, layout, items[i], rgb, sheet.statuses[i]);
      }
      rowsDone.cellDone(static_cast<std::uint32_t>(i / columns));
    }
  };

  SheetSource source{&vips, &rowsDone, cellHeight, rows - 1};
  Image memory;
  Image image = sheetImage(vips, *canvas, source, memory);
  void* png = nullptr;
  std::size_t size = 0;
  int saved = 0;
  {
    // The workers draw while this thread compresses what they have finished.
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    saved =
        vips.vips_pngsave_buffer(image.get(), &png, &size, "compression", kPngCompression, nullptr);
  }
  if (saved != 0) {
    throw Failure(ExitStatus::kWriteFailed, "the sheet's PNG cannot be made: " + vipsReason(vips));
  }
  const std::unique_ptr<void, decltype(&g_free)> owned(png, vips.g_free);
  const auto* bytes = static_cast<const unsigned char*>(png);
  sheet.png = withSoftwareText(std::span<const unsigned char>(bytes, size), software);
  return sheet;
}

}  // namespace veldrin
