// Reads modules' .symtab sections through read-only mappings of their files.
#include "platform/debug/symtab.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/debug/modules.h"

namespace {

// One slot per module's table. [base, end) is the module's run-time range, and bias turns run-time
// addresses into the file's symbol values. The symbols and names fields point into mapping, which
// is the whole file mapped read-only and stays mapped until the slot is freed.
struct SymbolTable {
  bool used;
  uintptr_t base, end, bias;
  void* mapping;
  size_t mapping_size;
  const ElfW(Sym)* symbols;
  size_t count;
  const char* names;
  size_t names_size;
};

// A few modules at most: the program and the game-object module (old and new
// while it is swapped).
const int max_tables = 8;
SymbolTable tables[max_tables];
std::atomic<bool> program_attempted{false};
uintptr_t program_base = 0;  // of the program's own table, once read

// Takes the first SHT_SYMTAB section whose entry size matches and whose linked string section
// exists. On success the mapping passes to t; on any failure it is unmapped and the call returns
// false.
bool read_table(const char* path, SymbolTable* t) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  void* file = MAP_FAILED;
  // A file no bigger than the ELF header cannot hold section headers, so it is not mapped.
  if (fstat(fd, &st) == 0 && st.st_size > (off_t)sizeof(ElfW(Ehdr)))
    file = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping keeps the file's pages, so the descriptor can be closed at once.
  close(fd);
  if (file == MAP_FAILED)
    return false;
  const char* base = (const char*)file;
  size_t file_size = (size_t)st.st_size;
  const ElfW(Ehdr)* eh = (const ElfW(Ehdr)*)base;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_shoff != 0 &&
      eh->e_shoff + (size_t)eh->e_shnum * sizeof(ElfW(Shdr)) <= file_size) {
    const ElfW(Shdr)* sections = (const ElfW(Shdr)*)(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; i++) {
      const ElfW(Shdr)& sh = sections[i];
      if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(ElfW(Sym)) || sh.sh_link >= eh->e_shnum)
        continue;
      const ElfW(Shdr)& str = sections[sh.sh_link];
      // A table or string section that reaches past the end of the file ends the search with no
      // table; later sections are not tried.
      if (sh.sh_offset + sh.sh_size > file_size || str.sh_offset + str.sh_size > file_size)
        break;
      t->mapping = file;
      t->mapping_size = file_size;
      t->symbols = (const ElfW(Sym)*)(base + sh.sh_offset);
      t->count = sh.sh_size / sizeof(ElfW(Sym));
      t->names = base + str.sh_offset;
      t->names_size = str.sh_size;
      return true;
    }
  }
  munmap(file, file_size);
  return false;
}

}  // namespace

// A base that already has a table returns true without reading the file again. Otherwise the first
// free slot is used, and the call returns false when the file has no usable table or all eight
// slots are taken.
bool load_module_symbols(const char* path, uintptr_t bias, uintptr_t base, uint64_t size) {
  // A module stays at its address until it is unregistered.
  for (const SymbolTable& t : tables) {
    if (t.used && t.base == base)
      return true;
  }
  for (SymbolTable& t : tables) {
    if (t.used)
      continue;
    // The table is read into a local, so a failed read leaves the slot free.
    SymbolTable loaded = {};
    if (!read_table(path, &loaded))
      return false;
    loaded.base = base;
    loaded.end = base + size;
    loaded.bias = bias;
    loaded.used = true;
    t = loaded;
    return true;
  }
  return false;
}

// Frees each slot at that base and unmaps its file. Names that find_program_symbol returned from
// that slot point into the mapping and must not be used afterwards.
void unload_module_symbols(uintptr_t base) {
  for (SymbolTable& t : tables) {
    if (t.used && t.base == base) {
      t.used = false;
      munmap(t.mapping, t.mapping_size);
    }
  }
}

void load_program_symbols() {
  // Only the first call goes on, even when that call fails.
  if (program_attempted.exchange(true))
    return;
  ModuleInfo program;
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is kept for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return;
  exe[n] = 0;
  // program_base is set only when the table was read, so in_registered_module leaves out the
  // program's slot.
  if (find_module(exe, &program) && load_module_symbols("/proc/self/exe", program.bias, program.base, program.size))
    program_base = program.base;
}

bool in_registered_module(uintptr_t address) {
  for (const SymbolTable& t : tables)
    if (t.used && t.base != program_base && address >= t.base && address < t.end)
      return true;
  return false;
}

bool find_program_symbol(uintptr_t address, FoundSymbol* out) {
  for (const SymbolTable& t : tables) {
    if (!t.used || address < t.base || address >= t.end)
      continue;
    // For example, bias 0x400000 and address 0x401234 give 0x1234. The scan is linear, and the
    // first match wins.
    uintptr_t a = address - t.bias;
    for (size_t i = 0; i < t.count; i++) {
      const ElfW(Sym)& s = t.symbols[i];
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= t.names_size)
        continue;
      // A symbol of size 0 matches only its first byte.
      if (a >= s.st_value && a < s.st_value + (s.st_size ? s.st_size : 1)) {
        out->name = t.names + s.st_name;
        out->address = s.st_value + t.bias;
        out->size = s.st_size;
        return true;
      }
    }
  }
  return false;
}
