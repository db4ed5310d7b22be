/*
 * Loads PNG and TGA images through PhysicsFS into arrays of 32-bit pixels, and saves pictures as
 * TGA or PNG. PNG decoding goes through libpng, with a read callback over the open file and an
 * error jump back into decode_png; PNG rows are stored bottom row first. TGA reading works over an
 * InputStream and reports failures by exception, which load_tga turns into a short reason. Both
 * savers resolve a write path, build the whole file in memory, and give it to replace_file in one
 * call.
 */
#include "engine/render/image.h"

#include <png.h>
#include <physfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/core/file_replace.h"
#include "engine/core/log.h"
#include "engine/core/stream.h"
#include "engine/core/utils.h"
#include "engine/core/vfs.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

// libpng read callback over an open PhysicsFS file: exactly the requested length or
// a libpng error.
static void png_physfs_read(png_structp png, png_bytep data, png_size_t length) {
  PHYSFS_File* file = (PHYSFS_File*)png_get_io_ptr(png);
  // A short read raises a libpng error, which longjmps to decode_png's setjmp instead of returning
  // here.
  if (vfs_read(file, data, 1, uint32_t(length)) != int64_t(length))
    png_error(png, "error reading PNG file");
}

// Decodes with libpng; a libpng error longjmps back here. Kept apart from load_png so
// no object with a destructor lives across the setjmp.
static bool decode_png(PHYSFS_File* file, int* width, int* height, DynArray<uint32_t>& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Every later png_error, from the read callback or the type check below, comes back here and
  // frees both structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, file, png_physfs_read);
  png_read_png(png, info,
               PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR,
               nullptr);
  int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  int depth = png_get_bit_depth(png, info), channels = png_get_channels(png, info);
  int type = png_get_color_type(png, info);
  // Only 8-bit RGB or RGBA gets past this point. The transforms requested do not reduce 16-bit
  // channels, so such files end in the libpng error below.
  bool rgba = type == PNG_COLOR_TYPE_RGBA && depth == 8 && channels == 4;
  bool rgb = type == PNG_COLOR_TYPE_RGB && depth == 8 && channels == 3;
  if (!rgba && !rgb) {
    debug("PNG bits: %d  channels: %d  color type: %d", depth, channels, type);
    png_error(png, "unsupported PNG image type");
  }
  png_bytepp rows = png_get_rows(png, info);
  pixels.resize(w * h);
  for (int y = 0; y < h; y++) {
    const uint8_t* src = rows[h - 1 - y];
    uint32_t* dst = pixels.data + size_t(y) * size_t(w);
    // After the BGR transform an RGBA row is bytes B, G, R, A. Read as a little-endian word that
    // is 0xAARRGGBB, so the row copies as is.
    if (rgba) {
      memcpy(dst, src, size_t(w) * 4);
    } else {
      for (int x = 0; x < w; x++, src += 3)  // bytes B, G, R after the BGR transform
        dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
  }
  *width = w;
  *height = h;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Returns false if the file cannot be opened or decoded; width and height are then left untouched.
bool load_png(const char* path, int* width, int* height, DynArray<uint32_t>& pixels) {
  PHYSFS_File* file = vfs_open_read(path);
  if (!file)
    return false;
  bool ok = decode_png(file, width, height, pixels);
  PHYSFS_close(file);
  return ok;
}

static uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void read_tga(InputStream& in, int* width, int* height, DynArray<uint32_t>& pixels) {
  uint8_t header[18];
  if (in.readSome(header, sizeof(header)) != (int)sizeof(header))
    throw InputStream::Exception("TGA file shorter than its header", in.tell());
  // Only image type 2, uncompressed true-colour, at 32 bits per pixel is read.
  if (header[2] != 2 || header[16] != 32)
    throw InputStream::Exception("unsupported TGA format", in.tell());
  int w = get16(header + 12), h = get16(header + 14);
  if (w == 0 || h == 0)
    throw InputStream::Exception("zero-sized TGA image", in.tell());
  // The pixel array counts in 32-bit ints and reads its bytes in one call: refuse
  // images whose byte count does not fit.
  if (int64_t(w) * h * 4 > INT32_MAX)
    throw InputStream::Exception("TGA image too large", in.tell());
  // The file must hold the pixels before room is made for them: a header alone
  // must not make the reader reserve gigabytes.
  int pixels_at = in.tell();
  in.seekEnd(0);
  int64_t available = int64_t(in.tell()) - pixels_at;
  in.seek(pixels_at);
  // For example, a 256 x 256 image needs 262144 bytes after the header, or it is refused before
  // any pixel array grows.
  if (available < int64_t(w) * h * 4)
    throw InputStream::Exception("TGA file shorter than its image", pixels_at);
  *width = w;
  *height = h;
  int n = w * h;
  // The array ends up holding exactly n pixels, whatever size it had before.
  if (n < pixels.size()) {
    pixels.resize(n);
  } else if (n > pixels.size()) {
    pixels.reserve(n);
    pixels.resize(n);
  }
  // Bytes are copied as stored, in the file's row order; each B, G, R, A pixel read little-endian
  // is 0xAARRGGBB.
  in.read(pixels.data, n * 4);
}

bool load_tga(const char* path, int* width, int* height, DynArray<uint32_t>& pixels, ImageReadError* why) {
  PhysFSFileInputStream in;
  if (!in.open(path)) {
    if (why)
      why->assign("the file cannot be opened");
    return false;
  }
  try {
    read_tga(in, width, height, pixels);
  } catch (const InputStream::Exception& e) {
    // The stream's message is cut to at most 100 characters.
    if (why)
      why->format("%.100s", e.message);
    return false;
  }
  return true;
}

void write_tga(OutputStream& out, const uint32_t* pixels, int width, int height, int pitch) {
  uint8_t header[18] = {};
  header[2] = 2;
  header[12] = uint8_t(width);
  header[13] = uint8_t(width >> 8);
  header[14] = uint8_t(height);
  header[15] = uint8_t(height >> 8);
  header[16] = 32;
  // Descriptor 0x08 means 8 alpha bits with the origin bit clear, so the file's first row is the
  // bottom one. Rows go out from the input's last row to its first.
  header[17] = 0x08;
  out.write(header, sizeof(header));
  const uint8_t* base = (const uint8_t*)pixels;
  // pitch counts bytes between rows, not pixels; a tightly packed 100-pixel-wide picture has pitch
  // 400.
  for (int y = height - 1; y >= 0; y--)
    out.write(base + size_t(y) * size_t(pitch), width * 4);
}

bool save_tga(const char* path, const uint32_t* pixels, int width, int height, int pitch) {
  PathString target = get_write_path(path);
  BufferOutputStream out;
  try {
    write_tga(out, pixels, width, height, pitch);
  } catch (const OutputStream::Exception&) {
    return false;
  }
  // The whole file is built in memory before the empty-path check, and replace_file puts it in
  // place in one step.
  return !target.isEmpty() && replace_file(target, out.bytes.data, (size_t)out.bytes.size());
}

bool save_png(const char* path, int width, int height, int components, const uint8_t* pixels, int pitch,
              const char** why) {
  const char* unused;
  // why may be null, in which case reasons go to a local and are dropped.
  if (!why)
    why = &unused;
  PathString target = get_write_path(path);
  if (target.isEmpty()) {
    *why = "there is no folder to write to";
    return false;
  }
  int size = 0;
  unsigned char* png = stbi_write_png_to_mem(pixels, pitch, width, height, components, &size);
  if (!png) {
    *why = "the picture cannot be encoded";
    return false;
  }
  // Put in place whole: a full disk or a game ended part way leaves no partial picture.
  bool ok = replace_file(target, png, (size_t)size);
  // The reason is taken from errno as replace_file left it.
  if (!ok)
    *why = strerror(errno);
  // The buffer is freed with stb_image_write's own free, matching the allocator that produced it.
  STBIW_FREE(png);
  return ok;
}
