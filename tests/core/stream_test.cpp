// Byte streams over the virtual file system and over standard files.
#include "engine/core/stream.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vfs.h"
#include "temp_folder.h"

namespace {

// Runs `op` and returns the exception it threw; fails when it threw none.
template <class E>
E caught(const std::function<void()>& op) {
  try {
    op();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  // Only reached when `op` returned normally: the failure is already recorded, and an empty
  // exception at position 0 lets the caller's checks run on without a crash.
  return E("", 0);
}

// The two stream pairs behind one interface, so every behaviour is checked on both.
struct PhysFSPair {
  using In = PhysFSFileInputStream;
  using Out = PhysFSFileOutputStream;
  // The virtual file system resolves names against the temporary folder that VfsTest mounts at its
  // root, so the relative name is used as it is.
  static void open(In& s, const std::string& p) { s.open(p.c_str()); }
  // False opens for writing from the start; AppendModeAndAdoptedHandle shows that true appends to
  // what is there.
  static void open(Out& s, const std::string& p) { s.open(p.c_str(), false); }
  static std::string at(const TempFolder&, const char* rel) { return rel; }
};

struct StdPair {
  using In = StdFileInputStream;
  using Out = StdFileOutputStream;
  // Binary modes, so the bytes written and read are not translated.
  static void open(In& s, const std::string& p) { s.open(p.c_str(), "rb"); }
  static void open(Out& s, const std::string& p) { s.open(p.c_str(), "wb"); }
  // Standard files are not resolved through the mount, so they need the full path inside the same
  // temporary folder.
  static std::string at(const TempFolder& dir, const char* rel) { return dir / rel; }
};

// Both pairs work in VfsTest's folder, so a file written through one is found by `read_file_text`
// and by the other.
template <class Pair>
class StreamPairTest : public VfsTest {
 protected:
  using In = typename Pair::In;
  using Out = typename Pair::Out;
  void openIn(In& s, const char* rel) { Pair::open(s, Pair::at(dir, rel)); }
  void openOut(Out& s, const char* rel) { Pair::open(s, Pair::at(dir, rel)); }
};

using Pairs = ::testing::Types<PhysFSPair, StdPair>;
// Each TYPED_TEST below runs once for each pair.
TYPED_TEST_SUITE(StreamPairTest, Pairs);

TYPED_TEST(StreamPairTest, UnopenedStreamsThrowFileNotOpened) {
  typename TestFixture::In in;
  // The file does not exist, so the stream stays closed.
  this->openIn(in, "missing.bin");
  EXPECT_FALSE(in.isOpen());
  char buf[4];
  // Unlike `read`, `readSome` on a closed stream returns 0 rather than throwing.
  EXPECT_EQ(in.readSome(buf, 4), 0);
  const std::vector<std::function<void()>> inputOps = {
      [&] { in.read(buf, 4); }, [&] { in.tell(); },      [&] { in.seek(0); },
      [&] { in.seekCur(1); },   [&] { in.seekEnd(0); },
  };
  for (size_t i = 0; i < inputOps.size(); i++) {
    InputStream::Exception e = caught<InputStream::Exception>(inputOps[i]);
    EXPECT_STREQ(e.message, "file not opened") << "input op " << i;
    // A closed stream has no position to report, so every operation gives -1.
    EXPECT_EQ(e.position, -1) << "input op " << i;
  }

  typename TestFixture::Out out;
  // The folder does not exist, so the open fails and the stream stays closed.
  this->openOut(out, "no/such/folder/out.bin");
  EXPECT_FALSE(out.isOpen());
  const std::vector<std::function<void()>> outputOps = {
      [&] { out.write("x", 1); }, [&] { out.tell(); }, [&] { out.seek(0); }, [&] { out.seekEnd(0); },
  };
  for (size_t i = 0; i < outputOps.size(); i++) {
    OutputStream::Exception e = caught<OutputStream::Exception>(outputOps[i]);
    EXPECT_STREQ(e.message, "file not opened") << "output op " << i;
    EXPECT_EQ(e.position, -1) << "output op " << i;
  }
}

// Trace: "0123456789" leaves the position at 10, the empty write changes nothing, "ab" overwrites
// bytes 2 and 3, and "XY" goes after byte 9, giving "01ab456789XY", 12 bytes.
TYPED_TEST(StreamPairTest, WritesAndReadsBackWithSeeks) {
  {
    typename TestFixture::Out out;
    this->openOut(out, "data.bin");
    ASSERT_TRUE(out.isOpen());
    out.write("0123456789", 10);
    out.write("", 0);
    EXPECT_EQ(out.tell(), 10);
    out.seek(2);
    out.write("ab", 2);
    out.seekEnd(0);
    out.write("XY", 2);
  }
  // The end of the block destroys `out`, so the file is closed before it is read directly.
  EXPECT_EQ(read_file_text(this->dir / "data.bin"), "01ab456789XY");

  typename TestFixture::In in;
  this->openIn(in, "data.bin");
  ASSERT_TRUE(in.isOpen());
  char buf[16] = {};
  in.read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "01ab");
  EXPECT_EQ(in.tell(), 4);
  // From 4, skipping 2 reaches 6, so the next two bytes are "67" and the position becomes 8.
  in.seekCur(2);
  in.read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "67");
  // 8 - 8 = 0: a relative seek back to the start.
  in.seekCur(-8);
  EXPECT_EQ(in.tell(), 0);
  // 12 - 2 = 10, where "XY" begins.
  in.seekEnd(-2);
  in.read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "XY");
  in.seek(10);
  // From 10 only 2 of the 12 bytes remain, so a partial read returns 2 instead of failing.
  EXPECT_EQ(in.readSome(buf, 16), 2);
  EXPECT_EQ(in.readSome(buf, 0), 0);
  // A zero or negative size gives 0 here, while `read` throws for a negative one.
  EXPECT_EQ(in.readSome(buf, -1), 0);
}

TYPED_TEST(StreamPairTest, FailuresCarryMessageAndPosition) {
  write_file(this->dir / "short.bin", "abcdef");
  typename TestFixture::In in;
  this->openIn(in, "short.bin");
  char buf[16];
  in.read(buf, 0);  // nothing, no failure
  in.seek(2);
  InputStream::Exception e = caught<InputStream::Exception>([&] { in.read(buf, 10); });
  EXPECT_STREQ(e.message, "error reading file");
  // Reading 10 bytes from position 2 of a 6-byte file finds 4, so the failure is reported at 6.
  EXPECT_EQ(e.position, 6);  // after the 4 bytes that were there

  // A negative size is refused before anything else, even at the end.
  e = caught<InputStream::Exception>([&] { in.read(buf, -1); });
  EXPECT_STREQ(e.message, "negative size in read()");
  EXPECT_EQ(e.position, -1);

  in.seek(3);
  e = caught<InputStream::Exception>([&] { in.seek(-1); });
  EXPECT_STREQ(e.message, "file seek error");
  // A failed seek leaves the position at 3, so the next read returns bytes 3 to 5.
  EXPECT_EQ(e.position, 3);  // the stream stays where it was, and usable
  in.read(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "def");

  typename TestFixture::Out out;
  this->openOut(out, "out.bin");
  OutputStream::Exception oe = caught<OutputStream::Exception>([&] { out.write("x", -5); });
  EXPECT_STREQ(oe.message, "negative size in write()");
  EXPECT_EQ(oe.position, -1);
}

TEST(StreamException, MessageIsCutAt511Characters) {
  std::string longText(600, 'm');
  StreamIOException e(longText.c_str(), 42);
  // 600 characters are cut to 511.
  EXPECT_EQ(strlen(e.message), 511u);
  EXPECT_EQ(e.position, 42);
  // A null message gives an empty string rather than a crash.
  StreamIOException empty(nullptr, -1);
  EXPECT_STREQ(empty.message, "");
}

// The input stream throws its own exception type, so the inner catch for the output type does not
// match, and the exception reaches the outer catch for the shared base.
TEST(StreamException, EachSideThrowsItsOwnTypeCatchableAsTheBase) {
  PhysFSFileInputStream in;  // no file, no library needed
  bool caughtAsBase = false, caughtAsOutput = false;
  try {
    try {
      in.tell();
    } catch (const OutputStream::Exception&) {
      caughtAsOutput = true;
    }
  } catch (const StreamIOException& e) {
    caughtAsBase = strcmp(e.message, "file not opened") == 0;
  }
  EXPECT_TRUE(caughtAsBase);
  EXPECT_FALSE(caughtAsOutput);
}

using PhysFSStreamTest = VfsTest;

// seekCur on a closed stream fails with the not-opened message and position -1, not with a seek
// error.
TEST_F(PhysFSStreamTest, SeekCurWithoutFileFailsInItsTell) {
  PhysFSFileInputStream in;
  InputStream::Exception e = caught<InputStream::Exception>([&] { in.seekCur(3); });
  EXPECT_STREQ(e.message, "file not opened");
  EXPECT_EQ(e.position, -1);
}

TEST_F(PhysFSStreamTest, OpenReopensAndCloseIsHarmless) {
  write_file(dir / "a.txt", "AAA");
  write_file(dir / "b.txt", "BB");
  PhysFSFileInputStream in("a.txt");
  EXPECT_EQ(in.fileLength(), 3);
  // Opening a stream that is already open replaces its file, as the new length of 2 shows.
  EXPECT_TRUE(in.open("b.txt"));
  EXPECT_EQ(in.fileLength(), 2);
  // A failed open leaves the stream closed, not on its previous file.
  EXPECT_FALSE(in.open("c.txt"));
  EXPECT_FALSE(in.isOpen());
  in.close();
  // A second close on a closed stream must do nothing harmful.
  in.close();
}

// The opens that an inotify descriptor has reported so far.
int opens_seen(int inotify_fd) {
  // Aligned so that each event header can be read in place by the cast below.
  alignas(inotify_event) char buffer[4096];
  int opens = 0;
  ssize_t got;
  // The descriptor is non-blocking, so `read` fails once the queue is empty and the loop ends
  // without waiting.
  while ((got = read(inotify_fd, buffer, sizeof(buffer))) > 0)
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = (const inotify_event*)at;
      opens += (event->mask & IN_OPEN) != 0;
      // Each record is a fixed header followed by `len` bytes of name.
      at += sizeof(inotify_event) + event->len;
    }
  return opens;
}

// A regular file is opened once to be read; a FIFO, which an open would wait on, is
// refused without being opened at all.
TEST_F(PhysFSStreamTest, ReadingOpensARegularFileOnceAndAFifoNever) {
  write_file(dir / "a.txt", "AAA");
  // A FIFO opened for reading would block until a writer appears, which would hang the test.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool opened;
    int opens;
  } cases[] = {{"a.txt", true, 1}, {"pipe", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Non-blocking, so `opens_seen` returns once the queued events have been read.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too: inotify folds an event into the same one just before it.
    ASSERT_GE(inotify_add_watch(watch, (dir / c.name).c_str(), IN_OPEN | IN_CLOSE), 0);
    // Expected to return null for the FIFO without opening it, which the open count of 0 checks.
    PHYSFS_File* file = vfs_open_read(c.name);
    EXPECT_EQ(file != nullptr, c.opened);
    if (file)
      PHYSFS_close(file);
    // The open's event is queued before the open returns.
    EXPECT_EQ(opens_seen(watch), c.opens);
    close(watch);
  }
}

// Truncating write "one", appending write "two", then a handle from PHYSFS_openAppend taken over
// by the stream, whose length is 3 + 3 + 1 = 7 before it closes.
TEST_F(PhysFSStreamTest, AppendModeAndAdoptedHandle) {
  { PhysFSFileOutputStream out("log.txt", false); out.write("one", 3); }
  { PhysFSFileOutputStream out("log.txt", true); out.write("two", 3); }
  { PhysFSFileOutputStream out(PHYSFS_openAppend("log.txt")); out.write("3", 1); EXPECT_EQ(out.fileLength(), 7); }
  EXPECT_EQ(read_file_text(dir / "log.txt"), "onetwo3");
}

TEST_F(PhysFSStreamTest, WriteFailureReportsPositionAfterTheWrite) {
  PhysFSFileOutputStream out("big.bin", false);
  ASSERT_TRUE(out.isOpen());
  // Set after the open, so only the write meets the 8-byte limit; the destructor restores the old
  // limit at the end of the test.
  FileSizeLimit limit(8);
  OutputStream::Exception e = caught<OutputStream::Exception>([&] { out.write("0123456789abcdef", 16); });
  EXPECT_STREQ(e.message, "error writing file");
  // 8 of the 16 bytes reach the file, so the position after the write is 8.
  EXPECT_EQ(e.position, 8);
}

TEST_F(PhysFSStreamTest, LineReader) {
  // The last line, "ab", has no newline, and an 8-byte buffer still holds "second\n" with its
  // terminator.
  write_file(dir / "lines.txt", std::string("first\nsecond\n\nab", 16));
  PHYSFS_File* f = PHYSFS_openRead("lines.txt");
  ASSERT_NE(f, nullptr);
  char buf[8];
  // Size 1: nothing stored, the terminator written, null returned.
  buf[0] = 'x';
  EXPECT_EQ(physfs_gets(buf, 1, f), nullptr);
  EXPECT_EQ(buf[0], 0);
  const char* expected[] = {"first\n", "second\n", "\n", "ab"};
  for (const char* line : expected) {
    // Each line comes back with its newline kept, like fgets; the final "ab" ends at the end of
    // the file instead.
    ASSERT_EQ(physfs_gets(buf, sizeof(buf), f), buf);
    EXPECT_STREQ(buf, line);
  }
  // At the end of the file nothing is read and null is returned.
  EXPECT_EQ(physfs_gets(buf, sizeof(buf), f), nullptr);
  PHYSFS_close(f);

  // A line longer than the buffer comes in pieces of size - 1 bytes.
  write_file(dir / "long.txt", "abcdefghij\n");
  f = PHYSFS_openRead("long.txt");
  // Size 5 holds 4 characters and the terminator.
  EXPECT_STREQ(physfs_gets(buf, 5, f), "abcd");
  EXPECT_STREQ(physfs_gets(buf, 5, f), "efgh");
  EXPECT_STREQ(physfs_gets(buf, 5, f), "ij\n");
  PHYSFS_close(f);
}

TEST_F(PhysFSStreamTest, LoadWholeFile) {
  // The embedded zero byte checks that loading counts bytes rather than stopping at a terminator.
  write_file(dir / "blob.bin", std::string("x\0y\nz", 5));
  DynArray<unsigned char> bytes;
  ASSERT_TRUE(load_physfs_file("blob.bin", bytes));
  EXPECT_EQ(std::string((const char*)bytes.data, bytes.size()), std::string("x\0y\nz", 5));
  write_file(dir / "empty.bin", "");
  EXPECT_TRUE(load_physfs_file("empty.bin", bytes));
  // An empty file loads successfully with size 0, unlike a missing one.
  EXPECT_EQ(bytes.size(), 0);
  EXPECT_FALSE(load_physfs_file("nothing.bin", bytes));
}

TEST_F(PhysFSStreamTest, FileListEnumeratesADirectory) {
  fs::create_directories(dir / "sub");
  write_file(dir / "sub/one", "1");
  write_file(dir / "sub/two", "2");
  PhysFSFileList list;
  std::vector<std::string> names;
  for (const char* n = list.start("sub"); n; n = list.next())
    names.push_back(n);
  // The test sorts the names, so it does not depend on the order of enumeration.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(list.next(), nullptr);
  EXPECT_EQ(list.start("no-such-dir"), nullptr);
  // A missing folder, a null path and an empty folder all give null from `start`.
  EXPECT_EQ(list.start(nullptr), nullptr);
  fs::create_directories(dir / "emptydir");
  EXPECT_EQ(list.start("emptydir"), nullptr);
}

// The game's folder links data/'s folders: a folder reached through a symbolic link is
// a directory and lists its names (merged with a real folder of the same name in
// another mounted folder), as long as symbolic links are permitted.
TEST_F(PhysFSStreamTest, FileListFollowsALinkedFolder) {
  TempFolder data("torvane-linked-");
  fs::create_directories(data / "tiles/sub");
  write_file(data / "tiles/b.png", "b");
  write_file(data / "tiles/a.png", "a");
  fs::create_symlink(data / "tiles", dir / "tiles");
  TempFolder user("torvane-user-");
  fs::create_directories(user / "tiles");
  write_file(user / "tiles/a.png", "mine");
  write_file(user / "tiles/c.png", "c");
  // The user's folder is added to the search path as well, so "tiles" exists in two mounted
  // folders.
  ASSERT_NE(PHYSFS_mount(user.path.c_str(), nullptr, 0), 0);

  auto list_of = [](const char* path) {
    std::vector<std::string> names;
    PhysFSFileList list;
    for (const char* n = list.start(path); n; n = list.next())
      names.push_back(n);
    return names;
  };
  PHYSFS_permitSymbolicLinks(1);
  EXPECT_TRUE(vfs_is_directory("tiles"));
  EXPECT_TRUE(vfs_is_directory("tiles/sub"));
  // a.png, which is in both folders, appears once; b.png and sub come only through the link, and
  // c.png only from the user's folder.
  EXPECT_EQ(list_of("tiles"), (std::vector<std::string>{"a.png", "b.png", "c.png", "sub"}));
  // A trailing slash lists the same folder.
  EXPECT_EQ(list_of("tiles/"), (std::vector<std::string>{"a.png", "b.png", "c.png", "sub"}));
  EXPECT_FALSE(vfs_is_directory("tiles/a.png"));

  PHYSFS_permitSymbolicLinks(0);
  // With links refused, the linked folder is hidden and only the user's real entries remain.
  EXPECT_EQ(list_of("tiles"), (std::vector<std::string>{"a.png", "c.png"})) << "only the user's real folder";
  PHYSFS_permitSymbolicLinks(1);
  ASSERT_NE(PHYSFS_unmount(user.path.c_str()), 0);
  // With the user's folder unmounted, only the linked folder's entries remain.
  EXPECT_EQ(list_of("tiles"), (std::vector<std::string>{"a.png", "b.png", "sub"}));
}

// The game's folder links the files at the top of data/: a link's time is the time of
// the file it leads to, which an edit of that file changes.
TEST_F(PhysFSStreamTest, LinkedFileHasItsTargetsTime) {
  TempFolder data("torvane-linked-");
  write_file(data / "shader.sh", "1");
  fs::create_symlink(data / "shader.sh", dir / "shader.sh");
  write_file(dir / "plain.sh", "2");
  PHYSFS_permitSymbolicLinks(1);
  // Whole seconds and a time within one: the file system's own time, to the nanosecond.
  for (struct timespec when : {timespec{1000000000L, 0}, timespec{1500000000L, 250000001L}}) {
    struct timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, (data / "shader.sh").c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "plain.sh").c_str(), times, 0), 0);
    // For example, 1500000000 s and 250000001 ns give 1500000000250000001 ns.
    int64_t ns = when.tv_sec * 1000000000LL + when.tv_nsec;
    // The second field is 1, the size of each one-byte file, and the time is the one set above,
    // reached through the link for shader.sh.
    EXPECT_EQ(vfs_file_stamp("shader.sh"), (FileStamp{ns, 1}));
    EXPECT_EQ(vfs_file_stamp("plain.sh"), (FileStamp{ns, 1}));
  }
  // A missing file gives a default stamp.
  EXPECT_EQ(vfs_file_stamp("missing.sh"), FileStamp());
}

TEST(PhysFSTiming, TrackerRegistersOnlyWhenStarted) {
  EXPECT_STREQ(physfsPerf.name, "physfs timing");
  // An id of -1 means the tracker is not registered yet.
  EXPECT_EQ(physfsPerf.id, -1);
  start_physfs_timing();
  stop_physfs_timing();
  EXPECT_GE(physfsPerf.id, 0);
  // Starting the timing registered the tracker at its own id.
  EXPECT_EQ(update_stats_trackers[physfsPerf.id], &physfsPerf);
}

}  // namespace
