#pragma once
// The bytes of a PNG file the tests save into a game's folder.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// A picture of width x height pixels of one colour (bytes R, G, B, A from the low one).
inline std::string plain_png(int width, int height, uint32_t rgba) {
  std::vector<uint32_t> pixels(size_t(width) * height, rgba);
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    return "";
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
    return "";
  bytes.resize(size);
  return bytes;
}
