// Byte streams over PhysicsFS and over standard files. Every read and write is
// one library call of n one-byte objects; nothing is buffered here.
#include "engine/core/stream.h"

#include <cstring>

#include "engine/core/vfs.h"

// Keeps at most sizeof(message) - 1 bytes of the text, then a NUL, so a long text is cut rather
// than overrunning; a null text gives an empty message.
StreamIOException::StreamIOException(const char* text, int32_t pos) : position(pos) {
  size_t l = text ? strlen(text) : 0;
  if (l > sizeof(message) - 1)
    l = sizeof(message) - 1;
  memcpy(message, text ? text : "", l);
  message[l] = 0;
}

// Positions of the libraries are 64-bit; this interface's are 32-bit.
static int32_t cut_position(int64_t pos) { return (int32_t)pos; }

// Every operation that needs an open file calls this first, so using a closed stream throws E with
// position -1 instead of passing null to the library.
template <class E, class F>
static void require_open(F* file) {
  if (!file)
    throw E("file not opened", -1);
}

// Only negative sizes are refused here; the callers treat zero as a finished no-op.
template <class E>
static void require_size(int n, const char* message) {
  if (n < 0)
    throw E(message, -1);
}

// ---- PhysicsFS, both directions --------------------------------------------------

template <class E>
static int physfs_length(PHYSFS_File* file) {
  // The library's 64-bit length is narrowed to this interface's 32-bit int.
  require_open<E>(file);
  return cut_position(PHYSFS_fileLength(file));
}

// `error` names the direction: a read or a write position.
template <class E>
static int physfs_tell(PHYSFS_File* file, const char* error) {
  require_open<E>(file);
  int64_t pos = PHYSFS_tell(file);
  // A negative position is the library's failure result.
  if (pos < 0)
    throw E(error, -1);
  return cut_position(pos);
}

// A refused seek throws with the position the file was left at.
template <class E>
static void physfs_seek(PHYSFS_File* file, int position) {
  require_open<E>(file);
  // A negative position is refused before the cast, which would otherwise turn it into a huge
  // unsigned offset.
  if (position < 0 || !PHYSFS_seek(file, (PHYSFS_uint64)(int64_t)position))
    throw E("file seek error", cut_position(PHYSFS_tell(file)));
}

// ---- PhysicsFS input -----------------------------------------------------------

bool PhysFSFileInputStream::open(const char* path) {
  // Any file already open is closed first, so reopening a stream releases the old handle.
  close();
  file = vfs_open_read(path);
  return file != nullptr;
}

void PhysFSFileInputStream::close() {
  if (file)
    PHYSFS_close(file);
  file = nullptr;
}

int PhysFSFileInputStream::fileLength() { return physfs_length<Exception>(file); }

// Never throws: no file, n <= 0 or a failed read all give 0, so a caller cannot tell the end of
// the file from an error.
int PhysFSFileInputStream::readSome(void* buffer, int n) {
  if (!file || n <= 0)
    return 0;
  // Objects of one byte make the returned count a byte count.
  int64_t got = vfs_read(file, buffer, 1, (uint32_t)n);
  return got < 0 ? 0 : (int)got;
}

void PhysFSFileInputStream::read(void* buffer, int n) {
  require_open<Exception>(file);
  require_size<Exception>(n, "negative size in read()");
  if (n == 0)
    return;
  // Anything short of n bytes throws, including reaching the end of the file; the position is
  // where the file was left.
  if (vfs_read(file, buffer, 1, (uint32_t)n) != n)
    throw Exception("error reading file", cut_position(PHYSFS_tell(file)));
}

int PhysFSFileInputStream::tell() {
  return physfs_tell<Exception>(file, "error getting current read position in file");
}

void PhysFSFileInputStream::seek(int position) { physfs_seek<Exception>(file, position); }

// Goes through seek, so an offset that lands before the start throws rather than wrapping.
void PhysFSFileInputStream::seekCur(int offset) { seek(tell() + offset); }

// The end is the file length plus offset, so an offset of -4 lands on the last four bytes.
void PhysFSFileInputStream::seekEnd(int offset) { seek(physfs_length<Exception>(file) + offset); }

// ---- PhysicsFS output ----------------------------------------------------------

bool PhysFSFileOutputStream::open(const char* path, bool append) {
  close();
  // Write mode starts the file empty; append mode keeps its contents and writes after them.
  file = append ? PHYSFS_openAppend(path) : PHYSFS_openWrite(path);
  return file != nullptr;
}

// False when the library failed to close the file; the handle is forgotten either way.
bool PhysFSFileOutputStream::close() {
  bool ok = true;
  if (file)
    ok = PHYSFS_close(file) != 0;
  file = nullptr;
  return ok;
}

int PhysFSFileOutputStream::fileLength() { return physfs_length<Exception>(file); }

void PhysFSFileOutputStream::write(const void* buffer, int n) {
  require_open<Exception>(file);
  require_size<Exception>(n, "negative size in write()");
  if (n == 0)
    return;
  if (vfs_write(file, buffer, 1, (uint32_t)n) != n)
    throw Exception("error writing file", cut_position(PHYSFS_tell(file)));
}

int PhysFSFileOutputStream::tell() {
  return physfs_tell<Exception>(file, "error getting current write position in file");
}

void PhysFSFileOutputStream::seek(int position) { physfs_seek<Exception>(file, position); }

void PhysFSFileOutputStream::seekEnd(int offset) { seek(physfs_length<Exception>(file) + offset); }

// ---- standard files ------------------------------------------------------------

// A refused fseek throws with the position the file was left at.
template <class E>
static void std_seek(FILE* file, long offset, int origin) {
  require_open<E>(file);
  if (fseek(file, offset, origin) != 0)
    throw E("file seek error", cut_position(ftell(file)));
}

template <class E>
static int std_tell(FILE* file) {
  require_open<E>(file);
  return cut_position(ftell(file));
}

bool StdFileInputStream::open(const char* path, const char* mode) {
  close();
  file = fopen(path, mode);
  return file != nullptr;
}

void StdFileInputStream::close() {
  if (file)
    fclose(file);
  file = nullptr;
}

int StdFileInputStream::readSome(void* buffer, int n) {
  if (!file || n <= 0)
    return 0;
  return (int)fread(buffer, 1, (size_t)n, file);
}

void StdFileInputStream::read(void* buffer, int n) {
  require_open<Exception>(file);
  require_size<Exception>(n, "negative size in read()");
  if (n == 0)
    return;
  if (fread(buffer, 1, (size_t)n, file) != (size_t)n)
    throw Exception("error reading file", cut_position(ftell(file)));
}

int StdFileInputStream::tell() { return std_tell<Exception>(file); }
void StdFileInputStream::seek(int position) { std_seek<Exception>(file, position, SEEK_SET); }
void StdFileInputStream::seekCur(int offset) { std_seek<Exception>(file, offset, SEEK_CUR); }
void StdFileInputStream::seekEnd(int offset) { std_seek<Exception>(file, offset, SEEK_END); }

bool StdFileOutputStream::open(const char* path, const char* mode) {
  close();
  file = fopen(path, mode);
  return file != nullptr;
}

bool StdFileOutputStream::close() {
  bool ok = true;
  // fclose reports a failed final flush as nonzero, so a write that only failed at closing shows
  // up here.
  if (file)
    ok = fclose(file) == 0;
  file = nullptr;
  return ok;
}

void StdFileOutputStream::write(const void* buffer, int n) {
  require_open<Exception>(file);
  require_size<Exception>(n, "negative size in write()");
  if (n == 0)
    return;
  if (fwrite(buffer, 1, (size_t)n, file) != (size_t)n)
    throw Exception("error writing file", cut_position(ftell(file)));
}

int StdFileOutputStream::tell() { return std_tell<Exception>(file); }
void StdFileOutputStream::seek(int position) { std_seek<Exception>(file, position, SEEK_SET); }
void StdFileOutputStream::seekEnd(int offset) { std_seek<Exception>(file, offset, SEEK_END); }

// ---- memory ----------------------------------------------------------------------

void BufferOutputStream::write(const void* buffer, int n) {
  require_size<Exception>(n, "negative size in write()");
  // Checked as a subtraction so position + n cannot overflow before the comparison.
  if (n > INT32_MAX - position)
    throw Exception("error writing file", position);
  // Bytes already present after position are overwritten and the rest appended: with size 10,
  // position 8 and n 5, two bytes are overwritten, three appended, and size and position both
  // become 13.
  int overlap = bytes.size() - position < n ? bytes.size() - position : n;
  if (overlap > 0)
    memcpy(bytes.data + position, buffer, (size_t)overlap);
  bytes.append(n - overlap, (const char*)buffer + overlap);
  position += n;
}

void BufferOutputStream::seek(int to) {
  // Seeking exactly to the end is allowed, but not past it, so a later write never leaves a gap of
  // unset bytes.
  if (to < 0 || to > bytes.size())
    throw Exception("file seek error", position);
  position = to;
}

// ---- directory lists, lines and whole files -----------------------------------

PhysFSFileList::PhysFSFileList(const char* dir) { start(dir); }

PhysFSFileList::~PhysFSFileList() { release(); }

void PhysFSFileList::release() {
  if (list)
    PHYSFS_freeList(list);
  list = nullptr;
  cursor = 0;
}

// Restarts from the first name; null when dir is null or the listing failed.
const char* PhysFSFileList::start(const char* dir) {
  release();
  if (dir)
    list = vfs_enumerate_files(dir);
  return list ? list[0] : nullptr;
}

// Advances before reading: after start returned list[0], the first next returns list[1]. At the
// terminating null the cursor stays, so further calls keep returning null.
const char* PhysFSFileList::next() {
  if (!list || !list[cursor])
    return nullptr;
  cursor++;
  return list[cursor];
}

// Reads one byte per call and keeps a newline or NUL in the buffer before stopping; with size 4
// and input "ab\ncd" the buffer gets "ab\n". Null only when no byte was read.
char* physfs_gets(char* buffer, int size, PHYSFS_File* file) {
  int stored = 0;
  while (stored < size - 1) {
    char c;
    if (vfs_read(file, &c, 1, 1) != 1)
      break;
    buffer[stored++] = c;
    if (c == 0 || c == '\n')
      break;
  }
  buffer[stored] = 0;
  return stored > 0 ? buffer : nullptr;
}

bool load_physfs_file(const char* path, DynArray<unsigned char>& bytes) {
  PHYSFS_File* file = vfs_open_read(path);
  if (!file)
    return false;
  // A negative length means the library could not tell it, and lengths past INT32_MAX do not fit
  // the array's int size; both are refused.
  int64_t length = PHYSFS_fileLength(file);
  if (length < 0 || length > INT32_MAX) {
    PHYSFS_close(file);
    return false;
  }
  // On a short read bytes keeps this full length, so its tail is not file data and the false
  // result must be checked.
  bytes.resize((int)length);
  int64_t got = vfs_read(file, bytes.data, 1, (uint32_t)length);
  PHYSFS_close(file);
  return got == length;
}

// These two bracket PhysicsFS work so that its time is measured through physfsPerf's start and
// stop.
void start_physfs_timing() { physfsPerf.start(); }
void stop_physfs_timing() { physfsPerf.stop(); }
