/*
 * Loads shared libraries through the dynamic loader, and reads a named section's bytes straight
 * from a 64-bit ELF file. read_library_section opens the file and passes it to read_section. That
 * checks the header, reads the section header table and then the section-name table, and reads the
 * first section whose name matches.
 */
#include "platform/win32/dynamic_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// A section larger than this is no section the game reads.
static const uint64_t MAX_SECTION_BYTES = 64u << 20;

void* load_library(const char* file_name) {
  return file_name ? dlopen(file_name, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* get_proc_address(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

bool free_library(void* library) {
  return library && dlclose(library) == 0;
}

const char* library_error() { return dlerror(); }

// ---- sections of a library's file -----------------------------------------------------

namespace {

// Reads `size` bytes at `offset` whole; false on a short read.
bool read_at(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    // pread leaves the file offset alone, so a partial read simply resumes at the advanced offset.
    ssize_t n = pread(fd, p, size, (off_t)offset);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the file ended before `size` bytes arrived.
    if (n <= 0)
      return false;
    p += n, size -= size_t(n), offset += uint64_t(n);
  }
  return true;
}

bool read_section(int fd, const char* section, std::string* out) {
  Elf64_Ehdr header;
  // The entry size must equal Elf64_Shdr so the whole table can be read into the vector in one go.
  if (!read_at(fd, &header, sizeof(header), 0) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff))
    return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // Caps allocations taken from untrusted header values.
  if (names.sh_size > MAX_SECTION_BYTES)
    return false;
  std::string name_table(names.sh_size, '\0');
  if (!read_at(fd, name_table.data(), name_table.size(), names.sh_offset))
    return false;
  for (const Elf64_Shdr& s : sections) {
    // sh_name is an offset into name_table; c_str's terminator stops strcmp at the table's end.
    if (s.sh_name >= name_table.size() || strcmp(name_table.c_str() + s.sh_name, section) != 0)
      continue;
    // SHT_NOBITS sections occupy no file bytes, so there is nothing to read; the first name match
    // decides.
    if (s.sh_type == SHT_NOBITS || s.sh_size > MAX_SECTION_BYTES)
      return false;
    out->assign(s.sh_size, '\0');
    return read_at(fd, out->data(), out->size(), s.sh_offset);
  }
  return false;
}

}  // namespace

bool read_library_section(const char* path, const char* section, std::string* out) {
  out->clear();
  int fd = path && section ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
    return false;
  bool found = read_section(fd, section, out);
  close(fd);
  // A failed read may have filled `out` partly.
  if (!found)
    out->clear();
  return found;
}
