/*
 * Has libtiff write a one-sample, 8-bit picture into memory and hands the bytes back, or puts them
 * in a file. libtiff does its input and output through the callbacks below, which all work on one
 * MemoryFile passed as the client handle. writeWithLibtiff sets the tags, writes the lines,
 * flushes the directory and closes, in that order. Any step that libtiff reports as failed ends in
 * an exception through require.
 */
#include "support/libtiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace veldrin::test {
namespace {

// The file libtiff writes, kept in memory through its client callbacks.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  // May lie beyond the end after a seek: reading there gives 0 bytes, and writing there fills the
  // gap with zeros.
  std::uint64_t position = 0;
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

// Near the end fewer bytes than asked for are returned: with 100 bytes held and the position at
// 90, a request for 20 gives 10.
tmsize_t readProc(thandle_t handle, void* into, tmsize_t size) {
  MemoryFile& file = fileOf(handle);
  if (file.position >= file.bytes.size() || size <= 0) return 0;
  const auto take =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.bytes.size() - file.position);
  std::memcpy(into, file.bytes.data() + file.position, take);
  file.position += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t writeProc(thandle_t handle, void* from, tmsize_t size) {
  MemoryFile& file = fileOf(handle);
  if (size <= 0) return 0;
  const auto count = static_cast<std::uint64_t>(size);
  // The file only ever grows. libtiff goes back to the header to enter the directory's offset, and
  // such a write must replace bytes in place without cutting off what follows.
  if (file.bytes.size() < file.position + count) file.bytes.resize(file.position + count);
  std::memcpy(file.bytes.data() + file.position, from, count);
  file.position += count;
  return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = fileOf(handle);
  // toff_t is unsigned, so a backward offset arrives as a very large number and the addition wraps
  // round to the right position. For SEEK_SET the offset is already absolute.
  if (whence == SEEK_CUR) offset += file.position;
  if (whence == SEEK_END) offset += file.bytes.size();
  file.position = offset;
  return offset;
}

// Nothing to release: the MemoryFile belongs to the caller and is read after the close.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return fileOf(handle).bytes.size(); }
// Returning 0 says that mapping is not available, so libtiff uses readProc instead.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("libtiff: ") + what);
}

}  // namespace

std::vector<unsigned char> writeWithLibtiff(const LibtiffImage& image) {
  // Widening before the multiplication keeps a large width x height from wrapping in 32 bits.
  require(image.pixels.size() == std::size_t{image.width} * image.height, "pixels do not fit");
  require(image.colourMap.empty() || image.colourMap.size() == 768, "colour map not 768");
  MemoryFile file;
  // The second letter fixes the byte order of the file whatever the machine's own order is.
  const char* mode = image.bigEndian ? "wb" : "wl";
  // Declared after `file`, so if a require below throws, TIFFClose runs while the memory it writes
  // to still exists. The deleter is not called for a null pointer, so a failed open just reaches
  // the check.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                     mapProc, unmapProc),
      TIFFClose);
  require(tiff != nullptr, "cannot open");
  TIFF* t = tiff.get();
  require(TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width) == 1, "width");
  require(TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height) == 1, "length");
  require(TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) == 1, "bits");
  require(TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) == 1, "samples");
  require(TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1, "compression");
  require(TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1, "planar");
  require(TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.photometric) == 1, "photometric");
  // A picture without lines still gets 1 here, as the strip height must not be 0.
  const std::uint32_t rows =
      image.rowsPerStrip == 0 ? std::max<std::uint32_t>(image.height, 1) : image.rowsPerStrip;
  require(TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows) == 1, "rows per strip");
  if (!image.colourMap.empty()) {
    std::vector<std::uint16_t> map = image.colourMap;
    // The three planes lie one after another: red from 0, green from 256, blue from 512.
    require(TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512) == 1,
            "colour map");
  }
  if (!image.software.empty()) {
    require(TIFFSetField(t, TIFFTAG_SOFTWARE, image.software.c_str()) == 1, "software");
  }
  // libtiff takes a non-const line buffer, so each line goes through a copy and the caller's
  // picture stays untouched.
  std::vector<unsigned char> line(image.width);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * image.width),
                image.width, line.begin());
    require(TIFFWriteScanline(t, line.data(), y, 0) == 1, "scanline");
  }
  // Flushing writes the directory after the data; the close then has nothing left to write.
  require(TIFFFlush(t) == 1, "directory");
  // Closed before the bytes are copied out, so the result is the finished file.
  tiff.reset();
  return file.bytes;
}

void writeLibtiffFile(const std::string& path, const LibtiffImage& image) {
  const std::vector<unsigned char> bytes = writeWithLibtiff(image);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The flush brings out write errors that the stream's destructor would swallow. A file that
  // could not be opened is caught here too, because the stream is already in a failed state.
  require(static_cast<bool>(out.flush()), "cannot write the file");
}

}  // namespace veldrin::test
