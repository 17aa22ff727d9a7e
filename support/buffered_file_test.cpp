// buffered_file_test.cpp -- open kinds and their status, the window
// across boundaries, in-place updates, line reading and range locks.
#include "support/buffered_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fatal_error.h"
#include "support/paths.h"
#include "testing/foreign_lock.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

// Each run of 26 bytes holds all the letters, since 7 and 26 share no factor, and i / 26 moves
// every run on by one letter: byte 0 is 'a', byte 1 'h', byte 26 'b'. The text repeats only after
// 676 bytes, and 2048 is no multiple of that, so data taken from the wrong window shows up as a
// mismatch.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// Reads from the current position to the end of the file. A short read is the stop signal, so when
// the remainder is an exact multiple of chunk, one more read returning 0 ends the loop. chunk must
// be above 0; with 0 the test got < chunk would never hold.
std::string ReadAll(BufferedFile& file, int64_t chunk) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  while (true) {
    const int64_t got = file.Read(buffer.data(), chunk);
    out.append(buffer.data(), static_cast<size_t>(got));
    if (got < chunk) return out;
  }
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so do
// not compile in a function that returns one.
std::vector<std::string> ReadLines(const std::string& path, int32_t bufferSize,
                                   std::vector<bool>* longFlags = nullptr) {
  LineFile file;
  EXPECT_TRUE(file.Open(kOpenReadShared, path, 1, bufferSize).Ok());
  std::vector<std::string> lines;
  std::string line;
  // The guard turns an AtEnd that never becomes true into a wrong result after 1000 lines instead
  // of a hanging test.
  for (int guard = 0; guard < 1000 && !file.AtEnd(); ++guard) {
    file.ReadLine(line);
    lines.push_back(line);
    // The flag describes the last ReadLine, so it has to be fetched before the next one.
    if (longFlags) longFlags->push_back(file.LongLine());
  }
  file.Close();
  return lines;
}

TEST(BufferedFileTest, ReadViewGivesTheBytesReadWouldOrNothing) {
  ScratchDirectory dir;
  const std::string bytes = Pattern(100);
  ASSERT_TRUE(dir.WriteFile("view.bin", bytes));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenReadShared, dir.File("view.bin"), 1, 16).Ok());
  // Copies the bytes into a string at once, because the view is valid only until the next
  // operation on the file.
  auto text = [](std::span<const uint8_t> view) {
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
  };
  EXPECT_EQ(text(file.ReadView(10)), bytes.substr(0, 10));
  // Bytes 10 to 19 cross offset 16, where the first window ends, yet they fit in one window of 16
  // and must come back as one piece.
  EXPECT_EQ(text(file.ReadView(10)), bytes.substr(10, 10)) << "across the window's end";
  EXPECT_EQ(file.Position(), 20);
  EXPECT_TRUE(file.ReadView(17).empty()) << "longer than the buffer";
  EXPECT_EQ(file.Position(), 20) << "nothing read";
  file.Seek(kFromStart, 90);
  // 90 + 16 = 106 lies past the 100 bytes of the file. The refusal must not shorten the view to
  // the 10 bytes left, nor move the position.
  EXPECT_TRUE(file.ReadView(16).empty()) << "past the end";
  EXPECT_EQ(file.Position(), 90);
  EXPECT_EQ(ReadAll(file, 16), bytes.substr(90)) << "Read still gives the rest";
  file.Close();

  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("view.bin"), 1, 16).Ok());
  file.Seek(kFromStart, 4);
  file.Write("XY", 2);
  // No Flush or Close comes between the write and the view, so "XY" at offsets 4 and 5 has to be
  // visible while it may still be pending in the window.
  file.Seek(kFromStart, 0);
  EXPECT_EQ(text(file.ReadView(8)), bytes.substr(0, 4) + "XY" + bytes.substr(6, 2))
      << "written bytes are seen";
  file.Close();
}

// ReadAt reads the file itself: the window and the position stay, bytes
// longer than the window come whole, fewer only at the end of the file.
TEST(BufferedFileTest, ReadAtLeavesTheWindowAlone) {
  ScratchDirectory dir;
  const std::string bytes = Pattern(100);
  ASSERT_TRUE(dir.WriteFile("at.bin", bytes));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenReadShared, dir.File("at.bin"), 1, 16).Ok());
  char first[4];
  // Loads the window and leaves the position at 4, in the middle of it, so that a ReadAt which
  // disturbed either would be noticed further down.
  ASSERT_EQ(file.Read(first, 4), 4);
  std::string read(40, '\0');
  EXPECT_EQ(file.ReadAt(50, read.data(), 40), 40) << "longer than the window";
  EXPECT_EQ(read, bytes.substr(50, 40));
  EXPECT_EQ(file.ReadAt(90, read.data(), 40), 10) << "cut by the end of the file";
  EXPECT_EQ(read.substr(0, 10), bytes.substr(90));
  // An offset exactly at the end of the file is no error; it just yields 0 bytes.
  EXPECT_EQ(file.ReadAt(100, read.data(), 4), 0);
  EXPECT_EQ(file.Position(), 4);
  // 96 bytes remain from position 4, so this takes twelve full reads of 8 and one empty read.
  EXPECT_EQ(ReadAll(file, 8), bytes.substr(4)) << "the position and window are as they were";
  file.Close();
  EXPECT_THROW(file.ReadAt(0, read.data(), 4), FatalError);
}

TEST(BufferedFileTest, OpenStatusSaysWhy) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("sub/x", "x"));
  ASSERT_TRUE(dir.WriteFile("f", "x"));
  // The classes exclude one another: the loop compares all three predicates with the expected
  // class, so a status that answers to two of them fails as well.
  enum class Why { kBadRequest, kDenied, kNotFound };
  // The append case under "nodir" shows that append creates a missing file but not a missing
  // directory. In "f/x" a regular file stands where a directory is needed, and that counts as not
  // found.
  struct Case {
    uint16_t mode;
    std::string name;
    int32_t elementSize;
    int32_t bufferSize;
    Why why;
  } cases[] = {
      {kOpenRead, dir.File("f"), 1, 0, Why::kBadRequest},
      {kOpenRead, dir.File("f"), 0, 128, Why::kBadRequest},
      {kOpenRead, dir.File("sub"), 1, 128, Why::kDenied},  // directories never open
      {kOpenReadWrite, dir.File("sub"), 1, 128, Why::kDenied},
      {kOpenAppend, dir.File("sub"), 1, 128, Why::kDenied},
      {kOpenCreate, dir.File("sub"), 1, 128, Why::kDenied},
      {kOpenRead, dir.File("missing.txt"), 1, 128, Why::kNotFound},
      {kOpenWrite, dir.File("none"), 1, 128, Why::kNotFound},
      {kOpenAppend, dir.File("nodir/new"), 1, 128, Why::kNotFound},
      {kOpenRead, dir.File("f/x"), 1, 128, Why::kNotFound},  // a file on the way
  };
  for (const Case& c : cases) {
    BufferedFile file;
    const fs::OpenStatus status = file.Open(c.mode, c.name, c.elementSize, c.bufferSize);
    EXPECT_FALSE(status.Ok()) << c.name;
    EXPECT_EQ(status.Error() == fs::kErrorInvalidRequest, c.why == Why::kBadRequest) << c.name;
    EXPECT_EQ(status.AccessDenied(), c.why == Why::kDenied) << c.name;
    EXPECT_EQ(status.NotFound(), c.why == Why::kNotFound) << c.name;
    EXPECT_FALSE(file.IsOpen()) << c.name;
  }
  BufferedFile file;
  // A default-constructed status is the success value, the same one a good open returns.
  EXPECT_EQ(file.Open(kOpenRead, dir.File("f"), 1, 128), fs::OpenStatus()) << "an open after";
  file.Close();
}

// A sharing violation counts as AccessDenied but not as PermissionDenied, so callers can tell a
// file in use from one they have no rights to. The last row belongs to no class: callers must test
// Ok, since all the other predicates can be false on a failure.
TEST(OpenStatusTest, PredicatesFollowTheErrorCode) {
  struct Case {
    int32_t error;
    bool ok, notFound, denied, tooMany;
    bool permission = false;
  } cases[] = {
      {fs::kErrorNone, true, false, false, false},
      {fs::kErrorFileNotFound, false, true, false, false},
      {fs::kErrorPathNotFound, false, true, false, false},
      {fs::kErrorTooManyOpenFiles, false, false, false, true},
      {fs::kErrorAccessDenied, false, false, true, false, true},
      {fs::kErrorSharingViolation, false, false, true, false, false},
      {fs::kErrorOtherBase + 28, false, false, false, false},
  };
  for (const Case& c : cases) {
    const fs::OpenStatus status(c.error);
    EXPECT_EQ(status.Error(), c.error);
    EXPECT_EQ(status.Ok(), c.ok) << c.error;
    EXPECT_EQ(status.NotFound(), c.notFound) << c.error;
    EXPECT_EQ(status.AccessDenied(), c.denied) << c.error;
    EXPECT_EQ(status.TooManyFiles(), c.tooMany) << c.error;
    EXPECT_EQ(status.PermissionDenied(), c.permission) << c.error;
  }
}

TEST(BufferedFileTest, ShareOfModeTakesTheHighByte) {
  EXPECT_EQ(ShareOfMode(kOpenReadShared), fs::Share::kDenyNone);
  EXPECT_EQ(ShareOfMode(kShareDenyWrite | kOpenReadWrite), fs::Share::kDenyWrite);
  EXPECT_EQ(ShareOfMode(kShareExclusive | kOpenRead), fs::Share::kExclusive);
  EXPECT_EQ(ShareOfMode(kShareDenyRead | kOpenWrite), fs::Share::kDenyRead);
  EXPECT_EQ(ShareOfMode(kOpenCreate), fs::Share::kCompatible);
  // The high byte 0x70 matches none of the share constants and falls back to compatible, while the
  // low byte, the open kind, plays no part.
  EXPECT_EQ(ShareOfMode(0x7000 | kOpenRead), fs::Share::kCompatible) << "no such mode";
}

TEST(BufferedFileTest, AppendCreatesThenAppends) {
  ScratchDirectory dir;
  // The first pass finds no file and creates it; the second finds it and must start at its end.
  // Close is what guarantees that the text has reached the file before the next open.
  for (const char* text : {"one\r\n", "two\r\n"}) {
    BufferedFile file;
    ASSERT_TRUE(file.Open(kOpenAppend, dir.File("log.txt"), 1, 1024).Ok());
    file.WriteText(text);
    file.Close();
  }
  EXPECT_EQ(dir.ReadFile("log.txt"), "one\r\ntwo\r\n");
}

TEST(BufferedFileTest, ExistingFilesOpenIgnoringCaseCreatedOnesKeepTheirName) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Import.JAM", "FIDO.TEST\r\n"));
  ForgetAllDirectoryListings();
  LineFile file;
  ASSERT_TRUE(file.Open(kOpenReadShared, dir.Path() + "IMPORT.jam", 1, 256).Ok());
  std::string line;
  file.ReadLine(line);
  EXPECT_EQ(line, "FIDO.TEST");
  file.Close();

  BufferedFile created;
  ASSERT_TRUE(created.Open(kOpenCreate, dir.Path() + "NEW.txt", 1, 256).Ok());
  created.WriteText("x");
  created.Close();
  EXPECT_TRUE(dir.Exists("NEW.txt"));
  // The new file is found case-insensitively at once (its listing was dropped).
  BufferedFile again;
  EXPECT_TRUE(again.Open(kOpenRead, dir.Path() + "new.TXT", 1, 256).Ok());
  again.Close();
}

// The 5120 bytes make two full windows of 2048 and a half one. Of the 700-byte writes, the third
// covers 1400 to 2099 and the sixth 3500 to 4199, so both window edges are crossed in mid-write.
TEST(BufferedFileTest, WindowAcrossBoundaries) {
  ScratchDirectory dir;
  const std::string data = Pattern(2048 * 2 + 1024);
  BufferedFile out;
  ASSERT_TRUE(out.Open(kOpenCreate, dir.File("data.bin"), 1, 2048).Ok());
  // Odd-sized writes so that they straddle the window edges.
  for (size_t done = 0; done < data.size();) {
    const size_t n = std::min<size_t>(700, data.size() - done);
    out.Write(data.data() + done, static_cast<int64_t>(n));
    done += n;
  }
  // Asked before Close, so the size has to count written bytes whether or not they have left the
  // window.
  EXPECT_EQ(out.Size(), static_cast<int64_t>(data.size()));
  out.Close();
  EXPECT_EQ(dir.ReadFile("data.bin"), data);

  BufferedFile in;
  ASSERT_TRUE(in.Open(kOpenReadShared, dir.File("data.bin"), 1, 2048).Ok());
  EXPECT_EQ(ReadAll(in, 333), data);
  EXPECT_TRUE(in.AtEnd());
  char byte;
  EXPECT_EQ(in.Read(&byte, 1), 0);

  // The first seek to 0 comes from the end of the file, where another window is loaded; the second
  // comes from position 100, with the start of the file just read. Both must give the same bytes.
  in.Seek(kFromStart, 0);
  char first[100];
  ASSERT_EQ(in.Read(first, 100), 100);
  EXPECT_EQ(std::string(first, 100), data.substr(0, 100));
  in.Seek(kFromStart, 0);
  ASSERT_EQ(in.Read(first, 100), 100);
  EXPECT_EQ(std::string(first, 100), data.substr(0, 100));

  in.Seek(kFromEnd, -10);
  EXPECT_EQ(in.Position(), static_cast<int64_t>(data.size()) - 10);
  char tail[50];
  EXPECT_EQ(in.Read(tail, 50), 10);  // only what remains
  EXPECT_EQ(std::string(tail, 10), data.substr(data.size() - 10));
  EXPECT_EQ(in.Read(tail, 50), 0);

  in.Seek(kFromStart, 3000);
  // 3000 - 2990 = 10: the offset counts from the position set by the previous seek, although
  // nothing was read there.
  in.Seek(kFromCurrent, -2990);
  ASSERT_EQ(in.Read(first, 5), 5);
  EXPECT_EQ(std::string(first, 5), data.substr(10, 5));
  in.Close();
}

TEST(BufferedFileTest, InPlaceUpdatesKeepTheRestOfTheFile) {
  // Read a record and write it changed (the linkers' pattern), by seeking
  // back or by Rewrite: at the window's start, inside it, across its end and
  // after a seek past it.
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "Rewrite" : "Seek and Write");
    // A fresh directory for each pass, so that the second way of writing starts from unchanged
    // data too.
    ScratchDirectory dir;
    const std::string data = Pattern(5000);
    ASSERT_TRUE(dir.WriteFile("base.jhr", data));
    BufferedFile file;
    ASSERT_TRUE(file.Open(kOpenReadWriteShared, dir.File("base.jhr"), 1, 2048).Ok());
    std::string expected = data;
    // With a 2048-byte window, the record at 2040 runs to 2049 and crosses the edge. The one at
    // 4990 ends exactly at 5000, so writing it must not make the file grow.
    for (int64_t at : {0, 100, 2040, 4990}) {
      char record[10];
      file.Seek(kFromStart, at);
      ASSERT_EQ(file.Read(record, 10), 10);
      if (rewrite) {
        file.Rewrite("0123456789", 10);
      } else {
        file.Seek(kFromStart, at);
        file.Write("0123456789", 10);
      }
      EXPECT_EQ(file.Position(), at + 10);
      expected.replace(static_cast<size_t>(at), 10, "0123456789");
    }
    EXPECT_EQ(file.Size(), 5000);
    // Checked twice: here with the file still open, when changes may be pending, and after Close
    // in the file itself.
    file.Seek(kFromStart, 0);
    EXPECT_EQ(ReadAll(file, 700), expected) << "seen through the window";
    file.Close();
    EXPECT_EQ(dir.ReadFile("base.jhr"), expected);
  }
}

TEST(BufferedFileTest, ReadingBackInsideAWriteWindowSeesTheFile) {
  ScratchDirectory dir;
  const std::string data = Pattern(5000);
  ASSERT_TRUE(dir.WriteFile("f.bin", data));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("f.bin"), 1, 2048).Ok());
  file.Seek(kFromStart, 2048);
  std::string skip(2048, '\0');
  ASSERT_EQ(file.Read(skip.data(), 2048), 2048);  // the window is used up
  file.Write("WWWWWWWWWW", 10);                    // a fresh window at 4096
  // Back to 4101, inside the ten bytes just written. The read must give five of them and then
  // bytes 4106 to 4200 from the file, not whatever the buffer held behind the written range.
  file.Seek(kFromCurrent, -5);
  char back[100];
  ASSERT_EQ(file.Read(back, 100), 100);
  EXPECT_EQ(std::string(back, 5), "WWWWW");
  EXPECT_EQ(std::string(back + 5, 95), data.substr(4106, 95));
  file.Close();
}

// The seek leaves a gap from 100 to 149 that nobody writes. It must read as zeros, not as old
// buffer contents, and the file ends up 153 bytes long.
TEST(BufferedFileTest, WritingAfterASeekPastTheDataLeavesNoGarbage) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("f.bin", std::string(100, 'a')));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenAppendUpdate, dir.File("f.bin"), 1, 2048).Ok());
  EXPECT_EQ(file.Position(), 100);
  file.Seek(kFromStart, 150);
  file.Write("xyz", 3);
  file.Close();
  EXPECT_EQ(dir.ReadFile("f.bin"), std::string(100, 'a') + std::string(50, '\0') + "xyz");
}

// A write-only handle cannot load the window from the file, so only the written range may go back.
// Writing "Z" at 0 must leave "bcd" beside it untouched, although all four bytes share one window.
TEST(BufferedFileTest, WriteOnlyFilesSeekWithoutReading) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("w.bin", "abcdef"));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenWrite, dir.File("w.bin"), 1, 4).Ok());
  file.Seek(kFromStart, 4);
  file.Write("XY", 2);
  file.Seek(kFromStart, 0);
  file.Write("Z", 1);
  file.Close();
  EXPECT_EQ(dir.ReadFile("w.bin"), "ZbcdXY");
}

TEST(BufferedFileTest, BufferSizeAndCopy) {
  ScratchDirectory dir;
  const std::string data = Pattern(3000);
  ASSERT_TRUE(dir.WriteFile("src.bin", data));
  BufferedFile source;
  ASSERT_TRUE(source.Open(kOpenReadShared, dir.File("src.bin"), 1, 128).Ok());
  char head[10];
  ASSERT_EQ(source.Read(head, 10), 10);
  // Changing the buffer drops the loaded window, but the position stays at 10 and the next read
  // continues there.
  source.SetBufferSize(1024);
  EXPECT_EQ(source.BufferSize(), 1024);
  EXPECT_EQ(source.Position(), 10);
  char next[10];
  ASSERT_EQ(source.Read(next, 10), 10);
  EXPECT_EQ(std::string(next, 10), data.substr(10, 10));
  // The two reads left the position at 20; from 0, Size() elements cover the whole file.
  source.Seek(kFromStart, 0);

  BufferedFile dest;
  ASSERT_TRUE(dest.Open(kOpenCreate, dir.File("dst.bin"), 1, 512).Ok());
  CopyBytes(source, dest, source.Size(), 4096);
  dest.Close();
  source.Close();
  EXPECT_EQ(dir.ReadFile("dst.bin"), data);
}

// FAIL returns from the test and throws nothing, so the catch blocks see only what the file
// operation throws.
TEST(BufferedFileTest, ClosedFilesAndBadSeeksAreFatal) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("f", "abc"));
  BufferedFile file;
  char byte;
  try {
    file.Read(&byte, 1);
    FAIL() << "read on a closed file";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kFileNotOpen);
  }
  ASSERT_TRUE(file.Open(kOpenRead, dir.File("f"), 1, 16).Ok());
  try {
    file.Seek(kFromCurrent, -1);
    FAIL() << "seek before the start";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kSeekFault);
  }
  // The refused seek leaves the file open, so it still has to be closed.
  file.Close();
  file.Close();  // closing twice does nothing
}

// After a CR the reader must look at the next byte to tell CR LF from a lone CR, and that byte may
// lie in the next window: with a window of 2, "a\r" fills the first and the LF opens the second.
// The bytes "\n\r\n\r" are LF, CR LF and CR, hence three empty lines. The NUL case gives its
// length because a plain literal would stop at the NUL.
TEST(BufferedFileTest, LineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"cr at the end", "a\r", {"a"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
      {"nul and ctrl-z kept", std::string("x\0y\x1A\n", 5), {std::string("x\0y\x1A", 4)}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    ASSERT_TRUE(dir.WriteFile("t.txt", c.bytes));
    // Tiny windows put every line end on a window edge somewhere.
    for (int32_t window : {1, 2, 3, 256}) {
      EXPECT_EQ(ReadLines(dir.File("t.txt"), window), c.lines) << c.name << " / " << window;
    }
  }
}

// The 300 characters split into 254, flagged long, and 46, which end at a real line end. The 254
// 'y' are cut before their CR LF is looked at, so that line is flagged too and the CR LF then
// yields an empty line. A window of 7 makes each long line span many reloads.
TEST(BufferedFileTest, LongLinesAreCut) {
  ScratchDirectory dir;
  const std::string line300(300, 'x');
  ASSERT_TRUE(dir.WriteFile("long.txt", line300 + "\r\n" + std::string(254, 'y') + "\r\nz"));
  for (int32_t window : {7, 4096}) {
    std::vector<bool> flags;
    const std::vector<std::string> lines = ReadLines(dir.File("long.txt"), window, &flags);
    const std::vector<std::string> want = {std::string(254, 'x'), std::string(46, 'x'),
                                           std::string(254, 'y'), "", "z"};
    EXPECT_EQ(lines, want) << window;
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true, false, false})) << window;
  }
}

// "ab" fills the window of 2, so the CR sits in the next one, and the search for an LF behind it
// meets the end of the file. That failed look ahead must not move the position off 3, and a
// further ReadLine gives an empty line instead of an error.
TEST(BufferedFileTest, CrAtTheEndKeepsThePosition) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("cr.txt", "ab\r"));
  LineFile file;
  ASSERT_TRUE(file.Open(kOpenRead, dir.File("cr.txt"), 1, 2).Ok());
  std::string line;
  file.ReadLine(line);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(file.Position(), 3);
  EXPECT_TRUE(file.AtEnd());
  file.ReadLine(line);
  EXPECT_EQ(line, "");
  file.Close();
}

TEST(BufferedFileTest, RangeLocksKeepOtherProcessesOut) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("base.jhr", std::string(100, 'x')));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("base.jhr"), 1, 128).Ok());
  ASSERT_TRUE(file.LockRange(0, 1));
  // The rival lock has to come from another process: POSIX fcntl locks never conflict within one
  // process, and closing a second descriptor here would drop the lock under test.
  EXPECT_FALSE(testing::ForeignLock(dir.File("base.jhr")).Held());
  file.UnlockRange(0, 1);
  {
    // The inner block limits the lifetime of the foreign lock; once it ends, the range must be
    // free to take again.
    testing::ForeignLock other(dir.File("base.jhr"));
    EXPECT_TRUE(other.Held());
    EXPECT_FALSE(file.LockRange(0, 1)) << "held by the other process";
  }
  EXPECT_TRUE(file.LockRange(0, 1)) << "given back";
  file.UnlockRange(0, 1);
  file.Close();
}

}  // namespace
}  // namespace qm
