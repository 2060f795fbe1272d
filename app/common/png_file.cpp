/*
 * Encodes an RGB buffer as a PNG through libpng, with an OutputSet supplying the temporary file
 * and the final move. The steps must run in this order: open the set, write the picture, close the
 * stream, commit.
 */
#include "app/common/png_file.h"

#include <png.h>

#include "hostio/output_set.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app {

bool writePngRgb(const std::string& path, int width, int height, const uint8_t* rgb,
                 std::string* error) {
  // Whole or not at all: into a temporary file beside the target, moved into place at the end.
  hostio::OutputSet files;
  files.add("", path, hostio::Streams::kYes);
  std::string reason;
  if (!files.open(reason)) {
    if (error) *error = reason;
    return false;
  }
  // Owns the stream so that each early return below closes it.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(files.writePath(0).c_str(), "wb"),
                                             &std::fclose);
  if (!file) {
    if (error) *error = files.writeFault(0, std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    if (error) *error = path + ": out of memory";
    return false;
  }
  // libpng reports errors by jumping back here, so a failure in the png_ calls below ends in this
  // branch, which frees both structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error)
      *error = files.writeFault(0, errno ? std::strerror(errno) : "the picture library failed");
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closed by hand because buffered bytes may fail to reach the disk only now; release() keeps the
  // pointer from closing the stream a second time.
  if (std::fclose(file.release()) != 0) {
    if (error) *error = files.writeFault(0, std::strerror(errno));
    return false;
  }
  if (!files.commit(reason)) {
    if (error) *error = reason;
    return false;
  }
  return true;
}

}  // namespace app
