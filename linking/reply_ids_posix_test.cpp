// reply_ids_posix_test.cpp -- reply identifiers of a JAM base that Debian's
// CrashMail tossed (the tosser runs on Linux only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/reply_ids_file_fixture.h"

namespace qm {
namespace {

// A base written by another program: CrashMail tosses two packets made by
// CrashWrite into a JAM area, and the identifiers read back are its kludges.
TEST_F(ReadFromFile, ReadsABaseTossedByCrashMail) {
  // Both programs are needed, one to write the packets and one to toss them, so the test is
  // skipped when either is absent.
  if (!std::filesystem::exists("/usr/bin/crashmail") ||
      !std::filesystem::exists("/usr/bin/crashwrite")) {
    GTEST_SKIP() << "CrashMail is not installed (/usr/bin/crashmail, /usr/bin/crashwrite)";
  }
  const std::string dir = directory_.string();
  // Each packet gets its own inbound directory, so that the order of tossing below, and with it
  // the message numbers, is fixed: in1 becomes message 0 and in2 message 1.
  for (const char* sub : {"in1", "in2", "out", "tmp", "msg"}) {
    std::filesystem::create_directories(directory_ / sub);
  }
  // The stream is a temporary that closes at the end of this statement, so the settings are on
  // disk before the tosser is started.
  std::ofstream(directory_ / "crashmail.prefs")
      << "SYSOP \"Sysop\"\nLOGFILE \"" << dir << "/crashmail.log\"\nLOGLEVEL 1\n"
      << "DUPEFILE \"" << dir << "/dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\n"
      << "INBOUND \"" << dir << "/in1\"\nOUTBOUND \"" << dir << "/out\"\n"
      << "TEMPDIR \"" << dir << "/tmp\"\nCREATEPKTDIR \"" << dir << "/tmp\"\n"
      << "PACKETDIR \"" << dir << "/out\"\nSTATSFILE \"" << dir << "/stats\"\n"
      << "AKA 2:5020/1\nNODE 2:5020/1 \"\" \"\" AUTOADD\n"
      << "NETMAIL \"NETMAIL\" 2:5020/1 JAM \"" << dir << "/msg/netmail\"\n"
      << "AREA \"BAD\" 2:5020/1 JAM \"" << dir << "/msg/bad\"\n"
      << "AREA \"TEST.ECHO\" 2:5020/1 JAM \"" << dir << "/msg/test\"\n";
  std::ofstream(directory_ / "reply.txt", std::ios::binary)
      << "Hello\r\n\x01REPLY: 2:5020/2 11111111\r\nBody\r\n";
  std::ofstream(directory_ / "gated.txt", std::ios::binary)
      << "Hello\r\n\x01RFC-Message-ID: <abc@host.example>\r\n"
      << "\x01RFC-References: <p@q> <r@s>\r\nBody\r\n";
  auto run = [&](const std::string& command) {
    return std::system((command + " > \"" + dir + "/run.log\" 2>&1").c_str());
  };
  ASSERT_EQ(run("crashwrite DIR \"" + dir + "/in1\" FROMADDR 2:5020/1 SUBJECT \"Re: Test\" "
                "AREA TEST.ECHO TEXT \"" + dir + "/reply.txt\""), 0);
  ASSERT_EQ(run("crashwrite DIR \"" + dir + "/in2\" FROMADDR 2:5020/7 SUBJECT Gated "
                "AREA TEST.ECHO TEXT \"" + dir + "/gated.txt\""), 0);
  for (const char* in : {"in1", "in2"}) {
    // The exit status is not asserted here. What counts is checked below: the base exists and
    // holds two messages.
    run("crashmail SETTINGS \"" + dir + "/crashmail.prefs\" TOSSDIR \"" + dir + "/" + in +
        "\" NOSECURITY");
  }
  // ReadMessage opens the base named by base_, so the fixture's default name is replaced by that
  // of the TEST.ECHO area.
  base_ = dir + "/msg/test";
  ASSERT_TRUE(std::filesystem::exists(base_ + ".jhr")) << "CrashMail wrote no JAM base";
  ASSERT_EQ(testing::ReadJamBase(base_).messages.size(), 2u);

  ReplyIdentifiers ids;
  ASSERT_TRUE(ReadMessage(0, ids, kAllWants));
  // The serial is made when the packet is written and cannot be known here, so just the 11
  // characters of address and blank are compared.
  EXPECT_EQ(ids.msgId.substr(0, 11), "2:5020/1.0 ");
  EXPECT_EQ(ids.replyId, "2:5020/2 11111111");
  EXPECT_EQ(ids.subject, "Re: Test");
  // MsgIdKey rewrites its argument, hence the copy. The address already has its point, so
  // normalising leaves this prefix as it was.
  std::string key = ids.msgId;
  MsgIdKey(key, kNormaliseMsgIdAddress, 0);
  EXPECT_EQ(key.substr(0, 11), "2:5020/1.0 ");

  ids.Clear();
  // The gate must be spelled with its point, because the gate test compares the MSGID's address as
  // written, and that is 2:5020/7.0.
  ASSERT_TRUE(ReadMessage(1, ids, kAllWants, {"2:5020/7.0"}));
  EXPECT_EQ(ids.subject, "Gated");
  EXPECT_EQ(ids.rfcMessageId, "abc@host.example>");
  EXPECT_EQ(ids.rfcReferences, "r@s>");
  ids.Clear();
  // With another gate the same message still yields its MSGID, but its RFC kludges are not
  // believed.
  ASSERT_TRUE(ReadMessage(1, ids, kAllWants, {"2:5020/1"}));
  EXPECT_EQ(ids.msgId.substr(0, 11), "2:5020/7.0 ");
  EXPECT_TRUE(ids.rfcMessageId.empty()) << "not from a gate";
}

}  // namespace
}  // namespace qm
