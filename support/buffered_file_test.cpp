// buffered_file_test.cpp -- open kinds and the failure flag, the window
// across boundaries, in-place updates, line reading and range locks.
#include "support/buffered_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fatal_error.h"
#include "support/paths.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

std::string ReadAll(BufferedFile& file, int64_t chunk) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  while (true) {
    const int64_t got = file.Read(buffer.data(), chunk);
    out.append(buffer.data(), static_cast<size_t>(got));
    if (got < chunk) return out;
  }
}

std::vector<std::string> ReadLines(const std::string& path, int32_t bufferSize,
                                   std::vector<bool>* longFlags = nullptr) {
  LineFile file;
  EXPECT_TRUE(file.Open(kOpenReadShared, path, 1, bufferSize));
  std::vector<std::string> lines;
  std::string line;
  for (int guard = 0; guard < 1000 && !file.AtEnd(); ++guard) {
    file.ReadLine(line);
    lines.push_back(line);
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
  ASSERT_TRUE(file.Open(kOpenReadShared, dir.File("view.bin"), 1, 16));
  auto text = [](std::span<const uint8_t> view) {
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
  };
  EXPECT_EQ(text(file.ReadView(10)), bytes.substr(0, 10));
  EXPECT_EQ(text(file.ReadView(10)), bytes.substr(10, 10)) << "across the window's end";
  EXPECT_EQ(file.Position(), 20);
  EXPECT_TRUE(file.ReadView(17).empty()) << "longer than the buffer";
  EXPECT_EQ(file.Position(), 20) << "nothing read";
  file.Seek(kFromStart, 90);
  EXPECT_TRUE(file.ReadView(16).empty()) << "past the end";
  EXPECT_EQ(file.Position(), 90);
  EXPECT_EQ(ReadAll(file, 16), bytes.substr(90)) << "Read still gives the rest";
  file.Close();

  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("view.bin"), 1, 16));
  file.Seek(kFromStart, 4);
  file.Write("XY", 2);
  file.Seek(kFromStart, 0);
  EXPECT_EQ(text(file.ReadView(8)), bytes.substr(0, 4) + "XY" + bytes.substr(6, 2))
      << "written bytes are seen";
  file.Close();
}

TEST(BufferedFileTest, FailureFlagIsTestAndClear) {
  ScratchDirectory dir;
  BufferedFile file;
  EXPECT_FALSE(file.Open(kOpenRead, dir.File("missing.txt"), 1, 128));
  EXPECT_EQ(LastOpenError, fs::kErrorFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(NoFailureFlagged());
  EXPECT_TRUE(NoFailureFlagged());
  SetFailureFlag();
  ClearFailureFlag();
  EXPECT_TRUE(NoFailureFlagged());
}

TEST(BufferedFileTest, OpenRefusals) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("sub/x", "x"));
  ASSERT_TRUE(dir.WriteFile("f", "x"));
  struct Case {
    uint16_t mode;
    std::string name;
    int32_t elementSize;
    int32_t bufferSize;
  } cases[] = {
      {kOpenRead, dir.File("f"), 1, 0},
      {kOpenRead, dir.File("f"), 0, 128},
      {kOpenRead, dir.File("sub"), 1, 128},  // directories never open
      {kOpenReadWrite, dir.File("sub"), 1, 128},
      {kOpenAppend, dir.File("sub"), 1, 128},
      {kOpenCreate, dir.File("sub"), 1, 128},
      {kOpenWrite, dir.File("none"), 1, 128},
      {kOpenAppend, dir.File("nodir/new"), 1, 128},
  };
  for (const Case& c : cases) {
    BufferedFile file;
    EXPECT_FALSE(file.Open(c.mode, c.name, c.elementSize, c.bufferSize)) << c.name;
    EXPECT_FALSE(NoFailureFlagged()) << c.name;
    EXPECT_FALSE(file.IsOpen());
  }
  BufferedFile directory;
  directory.Open(kOpenRead, dir.File("sub"), 1, 128);
  EXPECT_EQ(LastOpenError, fs::kErrorAccessDenied);
}

TEST(BufferedFileTest, AppendCreatesThenAppends) {
  ScratchDirectory dir;
  for (const char* text : {"one\r\n", "two\r\n"}) {
    BufferedFile file;
    ASSERT_TRUE(file.Open(kOpenAppend, dir.File("log.txt"), 1, 1024));
    EXPECT_TRUE(NoFailureFlagged());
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
  ASSERT_TRUE(file.Open(kOpenReadShared, dir.Path() + "IMPORT.jam", 1, 256));
  std::string line;
  file.ReadLine(line);
  EXPECT_EQ(line, "FIDO.TEST");
  file.Close();

  BufferedFile created;
  ASSERT_TRUE(created.Open(kOpenCreate, dir.Path() + "NEW.txt", 1, 256));
  created.WriteText("x");
  created.Close();
  EXPECT_TRUE(dir.Exists("NEW.txt"));
  // The new file is found case-insensitively at once (its listing was dropped).
  BufferedFile again;
  EXPECT_TRUE(again.Open(kOpenRead, dir.Path() + "new.TXT", 1, 256));
  again.Close();
}

TEST(BufferedFileTest, WindowAcrossBoundaries) {
  ScratchDirectory dir;
  const std::string data = Pattern(2048 * 2 + 1024);
  BufferedFile out;
  ASSERT_TRUE(out.Open(kOpenCreate, dir.File("data.bin"), 1, 2048));
  // Odd-sized writes so that they straddle the window edges.
  for (size_t done = 0; done < data.size();) {
    const size_t n = std::min<size_t>(700, data.size() - done);
    out.Write(data.data() + done, static_cast<int64_t>(n));
    done += n;
  }
  EXPECT_EQ(out.Size(), static_cast<int64_t>(data.size()));
  out.Close();
  EXPECT_EQ(dir.ReadFile("data.bin"), data);

  BufferedFile in;
  ASSERT_TRUE(in.Open(kOpenReadShared, dir.File("data.bin"), 1, 2048));
  EXPECT_EQ(ReadAll(in, 333), data);
  EXPECT_TRUE(in.AtEnd());
  char byte;
  EXPECT_EQ(in.Read(&byte, 1), 0);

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
    ScratchDirectory dir;
    const std::string data = Pattern(5000);
    ASSERT_TRUE(dir.WriteFile("base.jhr", data));
    BufferedFile file;
    ASSERT_TRUE(file.Open(kOpenReadWriteShared, dir.File("base.jhr"), 1, 2048));
    std::string expected = data;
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
  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("f.bin"), 1, 2048));
  file.Seek(kFromStart, 2048);
  std::string skip(2048, '\0');
  ASSERT_EQ(file.Read(skip.data(), 2048), 2048);  // the window is used up
  file.Write("WWWWWWWWWW", 10);                    // a fresh window at 4096
  file.Seek(kFromCurrent, -5);
  char back[100];
  ASSERT_EQ(file.Read(back, 100), 100);
  EXPECT_EQ(std::string(back, 5), "WWWWW");
  EXPECT_EQ(std::string(back + 5, 95), data.substr(4106, 95));
  file.Close();
}

TEST(BufferedFileTest, WritingAfterASeekPastTheDataLeavesNoGarbage) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("f.bin", std::string(100, 'a')));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenAppendUpdate, dir.File("f.bin"), 1, 2048));
  EXPECT_EQ(file.Position(), 100);
  file.Seek(kFromStart, 150);
  file.Write("xyz", 3);
  file.Close();
  EXPECT_EQ(dir.ReadFile("f.bin"), std::string(100, 'a') + std::string(50, '\0') + "xyz");
}

TEST(BufferedFileTest, WriteOnlyFilesSeekWithoutReading) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("w.bin", "abcdef"));
  BufferedFile file;
  ASSERT_TRUE(file.Open(kOpenWrite, dir.File("w.bin"), 1, 4));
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
  ASSERT_TRUE(source.Open(kOpenReadShared, dir.File("src.bin"), 1, 128));
  char head[10];
  ASSERT_EQ(source.Read(head, 10), 10);
  source.SetBufferSize(1024);
  EXPECT_EQ(source.BufferSize(), 1024);
  EXPECT_EQ(source.Position(), 10);
  char next[10];
  ASSERT_EQ(source.Read(next, 10), 10);
  EXPECT_EQ(std::string(next, 10), data.substr(10, 10));
  source.Seek(kFromStart, 0);

  BufferedFile dest;
  ASSERT_TRUE(dest.Open(kOpenCreate, dir.File("dst.bin"), 1, 512));
  CopyBytes(source, dest, source.Size(), 4096);
  dest.Close();
  source.Close();
  EXPECT_EQ(dir.ReadFile("dst.bin"), data);
}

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
  ASSERT_TRUE(file.Open(kOpenRead, dir.File("f"), 1, 16));
  try {
    file.Seek(kFromCurrent, -1);
    FAIL() << "seek before the start";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kSeekFault);
  }
  file.Close();
  file.Close();  // closing twice does nothing
}

TEST(BufferedFileTest, SystemErrorsAfterOpenAreFatal) {
  // /proc/self/mem opens but cannot be read at offset 0; /dev/full takes no
  // data. Both stand for a disk failing under an open file.
  BufferedFile unreadable;
  if (!unreadable.Open(kOpenRead, "/proc/self/mem", 1, 64)) GTEST_SKIP() << "no /proc/self/mem";
  char byte;
  try {
    unreadable.Read(&byte, 1);
    FAIL() << "read fault not reported";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kReadFault);
  }
  unreadable.Close();

  BufferedFile full;
  if (!full.Open(kOpenWrite, "/dev/full", 1, 64)) GTEST_SKIP() << "no /dev/full";
  full.WriteText("data");
  try {
    full.Close();
    FAIL() << "write fault not reported";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kWriteFault);
  }
}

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

TEST(BufferedFileTest, CrAtTheEndKeepsThePosition) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("cr.txt", "ab\r"));
  LineFile file;
  ASSERT_TRUE(file.Open(kOpenRead, dir.File("cr.txt"), 1, 2));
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
  ASSERT_TRUE(file.Open(kOpenReadWrite, dir.File("base.jhr"), 1, 128));
  ASSERT_TRUE(file.LockRange(0, 1));
  auto otherProcessCanLock = [&dir]() {
    const pid_t child = fork();
    if (child == 0) {
      BufferedFile other;
      const bool opened = other.Open(kOpenReadWrite, dir.File("base.jhr"), 1, 128);
      _exit(opened && other.LockRange(0, 1) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(otherProcessCanLock());
  file.UnlockRange(0, 1);
  EXPECT_TRUE(otherProcessCanLock());
  file.Close();
}

}  // namespace
}  // namespace qm
