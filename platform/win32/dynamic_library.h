#pragma once
// Shared libraries loaded at run time (dlopen with RTLD_NOW | RTLD_LOCAL).
#include <string>

// Null for a null name or when the library cannot be loaded.
void* load_library(const char* file_name);
// Null for a null library or name, or when the symbol is absent.
void* get_proc_address(void* library, const char* name);
// False for null or when the library cannot be closed.
bool free_library(void* library);
// The dynamic loader's own text for the last of these calls that failed ("<file>:
// undefined symbol: <name>", ...), null when it gave none; reading it clears it.
const char* library_error();
// The bytes of the section named `section` of a library's file, read from the file
// (also a section the loader does not map); false, `out` empty, when the file cannot
// be read, is no 64-bit ELF file or has no such section.
bool read_library_section(const char* path, const char* section, std::string* out);
