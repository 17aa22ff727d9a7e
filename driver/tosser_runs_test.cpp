// tosser_runs_test.cpp -- whole runs of the built quillmar per tosser type:
// each tosser's own configuration, its import list, JAM, *.MSG and Squish
// areas with unlinked threads; the run links exactly the areas it should, reports every
// other one with its catalogue message, and leaves the import list as
// ImportKeep says; the next toss links into the threads the run made. Also
// the missing and unusable configurations per type, and an import list a DOS
// tosser wrote in capitals. (Altair: altair_run_<platform>_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/fastecho_format.h"
#include "areas/fmail_format.h"
#include "areas/gecho_format.h"
#include "areas/imail_format.h"
#include "areas/tosser_areas.h"
#include "areas/watergate_format.h"
#include "support/system_services.h"
#include "testing/file_checks.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::ReadWholeFile;
using testing::Occurrences;

using testing::JamReplyFields;
using testing::MsgReplyFields;
using testing::ProgramResult;
using testing::ScratchDirectory;

// The catalogue's text for message n: "[mN]", so that every report can be
// told apart in the console output and the log.
std::string Mark(int32_t n) { return "[m" + std::to_string(n) + "]"; }

// The messages with which the area loop passes an area by.
constexpr int32_t kSkipMessages[] = {6, 9, 10, 11, 12, 13, 14, 17, 46, 2247};
constexpr int32_t kMsgSummaryAreas = 5;  // the summary line's word after the area count

// ---- the areas ---------------------------------------------------------------

enum class Content { kNone, kJamThread, kMsgThread, kSquishThread };

constexpr uint16_t Tossers(std::initializer_list<int32_t> types) {
  uint16_t mask = 0;
  for (int32_t t : types) mask = static_cast<uint16_t>(mask | 1u << t);
  return mask;
}
constexpr uint16_t kEveryFileTosser =
    Tossers({kTosserFastEcho, kTosserGEcho, kTosserAreasBbs, kTosserIMail, kTosserFMail,
             kTosserWaterGate, kTosserCrashMail, kTosserFidoConfig});
constexpr uint16_t kAllButFMail = kEveryFileTosser & ~Tossers({kTosserFMail});

// One area of the test system. The expected message is the catalogue message
// the run writes for the area, 0 when it is linked (or, for an area not in
// the import list, when nothing at all happens to it).
struct ScenarioArea {
  const char* tag;
  uint8_t kind;
  uint8_t baseType;
  const char* path;    // relative to the run's directory
  uint16_t board;
  Content content;
  bool imported;       // named in the import list
  uint16_t tossers;    // the tosser types that can say this area as it is
  int32_t byDefault;   // default settings: *.MSG areas off, Squish areas on, echomail and
                       // netmail linked
  int32_t withAll;     // *.MSG areas on, echomail, netmail, local, carbon copies linked
  bool keptWithAll;    // stays in the import list with ImportKeep B0,B5,B7
  const char* onDisk = nullptr;  // where the base lies when the path names it otherwise
};

std::string DiskPath(const ScenarioArea& area) { return area.onDisk ? area.onDisk : area.path; }

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Only areas.bbs names the kind of an area without links by its tag, hence
// the tags with MAIL, BAD, DUPE and CARBON in them.
const ScenarioArea kAreas[] = {
    {"ECHO.JAM", kKindEchomail, kBaseJam, "jam/echojam", 0, Content::kJamThread, true,
     kEveryFileTosser, 0, 0, true},
    {"ECHO.MSG", kKindEchomail, kBaseMsg, "msg/echomsg", 0, Content::kMsgThread, true,
     kAllButFMail, 46, 0, true},
    {"NETMAIL", kKindNetmail, kBaseMsg, "msg/netmail", 0, Content::kMsgThread, true, kAllButFMail,
     46, 0, false},
    {"NETMAIL.JAM", kKindNetmail, kBaseJam, "jam/netjam", 0, Content::kJamThread, true,
     kAllButFMail, 0, 0, false},
    {"LOCAL.JAM", kKindLocal, kBaseJam, "jam/localjam", 0, Content::kJamThread, true,
     kEveryFileTosser, 13, 0, false},
    {"CARBON.COPY", kKindCarbonCopies, kBaseJam, "jam/carbon", 0, Content::kJamThread, true,
     Tossers({kTosserGEcho, kTosserAreasBbs}), 14, 0, false},
    {"ECHO.PASS", kKindEchomail, kBasePassthrough, "", 0, Content::kNone, true, kEveryFileTosser,
     9, 9, true},
    {"ECHO.SQUISH", kKindEchomail, kBaseSquish, "squish/echosq", 0, Content::kSquishThread, true,
     kAllButFMail & ~Tossers({kTosserCrashMail}), 0, 0, true},
    // No HudsonFolder, and no folder in the tosser's configuration.
    {"ECHO.BOARD", kKindEchomail, kBaseBoard, "", 12, Content::kNone, true,
     Tossers({kTosserFastEcho, kTosserGEcho, kTosserAreasBbs, kTosserIMail, kTosserFMail}), 2247,
     2247, true},
    // WaterGate has no bad-mail kind: the area becomes one of its "other"
    // kind, which is never linked either.
    {"BAD", kKindBadMail, kBaseJam, "jam/bad", 0, Content::kJamThread, true,
     Tossers({kTosserFastEcho, kTosserGEcho, kTosserAreasBbs, kTosserWaterGate,
              kTosserCrashMail}),
     10, 10, false},
    {"DUPES", kKindDuplicates, kBaseJam, "jam/dupes", 0, Content::kJamThread, true,
     Tossers({kTosserFastEcho, kTosserAreasBbs}), 10, 10, false},
    // Tags in mixed case are found whatever case the import list uses.
    {"Mixed.Case", kKindEchomail, kBaseJam, "jam/mixed", 0, Content::kJamThread, true,
     kEveryFileTosser, 0, 0, true},
    // Paths of a configuration from DOS or Windows: backslashes and a case
    // that differs from the files'.
    {"ECHO.DOS", kKindEchomail, kBaseJam, "JAM\\EchoDos", 0, Content::kJamThread, true,
     kEveryFileTosser, 0, 0, true, "jam/echodos"},
    {"MSG.DOS", kKindEchomail, kBaseMsg, "MSG\\MsgDos", 0, Content::kMsgThread, true,
     kAllButFMail, 46, 0, true, "msg/msgdos"},
    {"ECHO.IDLE", kKindEchomail, kBaseJam, "jam/echoidle", 0, Content::kJamThread, false,
     kEveryFileTosser, 0, 0, false},
};

// In the import list but in no tosser's configuration.
constexpr char kUnknownTag[] = "NOT.CONFIGURED";

// ---- the tossers -------------------------------------------------------------

// How the TosserPath setting names the configuration.
enum class PathForm {
  kAsWritten,              // as the writer returns it (directory + "/", or the file)
  kNoTrailingSeparator,    // the directory without its trailing "/"
};

struct TosserCase {
  const char* name;
  int32_t type;
  PathForm pathForm;
  bool importLog;          // fidoconfig-style: an IMPORTLOG line names the import list
  const char* fileName;    // the configuration's file name in its directory
  int32_t missingMessage;
  int32_t unusableMessage; // 0: a text source, which never refuses its content
};

const TosserCase kTossers[] = {
    {"FastEcho", kTosserFastEcho, PathForm::kAsWritten, false, fastecho::kDefaultName, 22, 23},
    {"GEcho", kTosserGEcho, PathForm::kNoTrailingSeparator, false, gecho::kDefaultName, 24, 25},
    {"AreasBbs", kTosserAreasBbs, PathForm::kAsWritten, false, "areas.bbs", 26, 0},
    {"IMail", kTosserIMail, PathForm::kNoTrailingSeparator, false, imail::kDefaultName, 28, 29},
    {"FMail", kTosserFMail, PathForm::kAsWritten, false, fmail::kDefaultName, 30, 31},
    {"WaterGate", kTosserWaterGate, PathForm::kNoTrailingSeparator, false,
     watergate::kDefaultName, 32, 33},
    {"CrashMailFile", kTosserCrashMail, PathForm::kAsWritten, false, "crashmail.prefs", 50, 0},
    {"CrashMailDirectory", kTosserCrashMail, PathForm::kNoTrailingSeparator, false,
     "crashmail.prefs", 50, 0},
    {"FidoConfig", kTosserFidoConfig, PathForm::kAsWritten, false, "config", 51, 0},
    {"FidoConfigImportLog", kTosserFidoConfig, PathForm::kAsWritten, true, "config", 51, 0},
};

void PrintTo(const TosserCase& tosser, std::ostream* out) { *out << tosser.name; }

// A configuration file of the type that opens but whose content is refused.
std::string UnusableConfiguration(int32_t type) {
  const std::vector<testing::FastEchoArea> fastEcho = {{"ECHO.JAM", "jam/echojam"}};
  switch (type) {
    case kTosserFastEcho: {
      testing::FastEchoLayout layout;
      layout.revision = 5;
      return testing::FastEchoFile(fastEcho, layout);
    }
    case kTosserGEcho: {
      testing::GEchoLayout layout;
      layout.recordSize = 200;
      return testing::GEchoFile({{"ECHO.JAM", "jam/echojam"}}, layout);
    }
    case kTosserIMail:
      return testing::IMailFile({{"ECHO.JAM", "jam/echojam"}}) + "x";
    case kTosserFMail: {
      testing::FMailLayout layout;
      layout.versionMark = 0x0111;
      return testing::FMailFile({{"ECHO.JAM", "jam/echojam"}}, layout);
    }
    case kTosserWaterGate: {
      testing::WaterGateLayout layout;
      layout.signature = "WtrGate AreaBase 06";
      return testing::WaterGateFile({{"ECHO.JAM", "jam/echojam"}}, layout);
    }
    default:
      return {};
  }
}

// The log line's account, after the file's name, of why the configuration
// UnusableConfiguration writes was refused.
std::string RejectionReport(int32_t type) {
  switch (type) {
    case kTosserFastEcho: return Mark(2030) + ", revision" + Mark(2032) + " 0" + Mark(2034);
    case kTosserGEcho:
      return Mark(2030) + ", area record size" + Mark(2032) + " 2" + Mark(2034);
    case kTosserIMail: return Mark(2031) + " 2" + Mark(2032) + " 4608" + Mark(2033);  // cut short
    case kTosserFMail: return Mark(2030) + ", version mark" + Mark(2032) + " 32" + Mark(2034);
    case kTosserWaterGate: return Mark(2030) + ", signature" + Mark(2032) + " 0" + Mark(2034);
    default: return {};
  }
}

// ---- message bases -----------------------------------------------------------

// A root and two replies to it, processed now, stored unlinked. The next toss
// finds them as the run linked them and adds a reply to the last one.
void WriteJamThread(const std::string& basePath, bool nextToss = false) {
  std::filesystem::create_directories(std::filesystem::path(basePath).parent_path());
  const uint32_t now = static_cast<uint32_t>(SecondsNow());
  std::vector<testing::JamMessageSpec> messages = testing::UnlinkedJamThread(now);
  if (nextToss) {
    messages[0].reply1st = 2;
    messages[1].replyTo = 1;
    messages[1].replyNext = 3;
    messages[2].replyTo = 1;
    testing::JamMessageSpec& next = messages.emplace_back();
    next.msgId = "2:5020/4 00000004";
    next.replyId = "2:5020/3 00000003";
    next.subject = "Re: Question";
    next.dateProcessed = next.dateWritten = now;
  }
  testing::WriteJamBase(basePath, messages);
}

const std::vector<JamReplyFields> kJamLinked = {{1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 0, 0}};
const std::vector<JamReplyFields> kJamUnlinked = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};


// The next toss's reply to 2.msg.
void WriteMsgReply(const std::string& directory) {
  testing::MsgSpec reply;
  reply.number = 3;
  reply.msgId = "2:5020/3 00000003";
  reply.reply = "2:5020/2 00000002";
  reply.subject = "Re: Question";
  testing::WriteMsgFile(directory + "/3.msg", reply);
}

const std::map<int32_t, MsgReplyFields> kMsgLinked = {{1, {0, 2}}, {2, {1, 0}}};
const std::map<int32_t, MsgReplyFields> kMsgUnlinked = {{1, {0, 0}}, {2, {0, 0}}};

// The Squish thread is the JAM one; the next toss stores the links the run
// made and adds a reply to the last message.
void WriteSquishThread(const std::string& basePath, bool nextToss = false) {
  std::filesystem::create_directories(std::filesystem::path(basePath).parent_path());
  std::vector<testing::SquishMessageSpec> messages = testing::UnlinkedSquishThread(SecondsNow());
  if (nextToss) {
    messages[0].replies = {2, 3};
    messages[1].replyTo = 1;
    messages[2].replyTo = 1;
    testing::SquishMessageSpec& next = messages.emplace_back(messages[2]);
    next.replyTo = 0;
    next.msgId = "2:5020/4 00000004";
    next.replyId = "2:5020/3 00000003";
  }
  testing::WriteSquishBase(basePath, messages);
}

std::string SquishLinks(const std::string& basePath) {
  return testing::DescribeSquishLinks(testing::ReadSquishLinks(basePath));
}

constexpr char kSquishLinked[] = "1>0:2,3 2>1 3>1";
constexpr char kSquishUnlinked[] = "1>0 2>0 3>0";

// ---- the run's own files ----------------------------------------------------

// quillmar.lng: the test key names and every message 1..52 as its mark.
void WriteRunCatalogue(const ScratchDirectory& dir) {
  std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
  for (int32_t n = 1; n <= 52; ++n) entries.push_back({n, Mark(n)});
  for (int32_t n = 2030; n <= 2037; ++n) entries.push_back({n, Mark(n)});
  entries.push_back({2247, Mark(2247)});
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), entries));
}

// quillmar.ini for the tosser, a full log in the run's directory, and the
// further lines.
void WriteRunSettings(const ScratchDirectory& dir, int32_t tosserType,
                      const std::string& tosserPath, const std::vector<std::string>& extra) {
  std::vector<std::string> lines = {
      "TosserType T" + std::to_string(tosserType),
      "TosserPath " + tosserPath,
      "HeaderExtension JHR",
      "IndexExtension JDX",
      "LogFile " + dir.File("quillmar.log"),
      "LogClasses INFO,STAT,ERR,SES,SUM,LOOP",
      "ConsoleTitle no",
  };
  lines.insert(lines.end(), extra.begin(), extra.end());
  testing::WriteLines(dir.File("quillmar.ini"), lines);
}

ProgramResult RunIn(const ScratchDirectory& dir, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"/basedir", dir.Path()});
  return testing::RunQuillmar(args, dir.Path());
}

// ---- one tosser's system -----------------------------------------------------

class TosserRunTest : public ::testing::TestWithParam<TosserCase> {
 protected:
  void SetUp() override {
    WriteRunCatalogue(dir_);
    ASSERT_TRUE(dir_.WriteFile("tosser/.keep", ""));
  }

  const TosserCase& Tosser() const { return GetParam(); }
  std::string TosserDirectory() const { return dir_.File("tosser/"); }

  bool Supports(const ScenarioArea& area) const { return (area.tossers >> Tosser().type) & 1; }

  // The TosserPath setting for a configuration written into TosserDirectory().
  std::string TosserPath(const std::string& written) const {
    if (Tosser().pathForm == PathForm::kNoTrailingSeparator) {
      return TosserDirectory().substr(0, TosserDirectory().size() - 1);
    }
    return written;
  }

  // The TosserPath setting for a configuration under its own name in
  // TosserDirectory(): the file for the text sources that name one.
  std::string ConfiguredPath() const {
    if (Tosser().pathForm == PathForm::kAsWritten &&
        (Tosser().type == kTosserCrashMail || Tosser().type == kTosserFidoConfig)) {
      return TosserDirectory() + Tosser().fileName;
    }
    return TosserPath(TosserDirectory());
  }

  // quillmar.ini for this tosser and the further lines.
  void WriteSettings(const std::string& tosserPath, const std::vector<std::string>& extra) {
    WriteRunSettings(dir_, Tosser().type, tosserPath, extra);
  }

  // The whole system: bases, the tosser's configuration and the import list.
  // Returns the path of the import list the run is to read.
  std::string WriteSystem(const std::vector<std::string>& extraSettings) {
    std::vector<testing::SetupArea> setup;
    std::vector<std::string> importTags;
    for (const ScenarioArea& area : kAreas) {
      if (!Supports(area)) continue;
      setup.push_back({area.tag, area.path, area.kind, area.baseType, area.board, 'A'});
      if (area.imported) importTags.push_back(area.tag);
      if (area.content == Content::kJamThread) WriteJamThread(dir_.File(DiskPath(area)));
      if (area.content == Content::kMsgThread) testing::WriteUnlinkedMsgThread(dir_.File(DiskPath(area)));
      if (area.content == Content::kSquishThread) WriteSquishThread(dir_.File(DiskPath(area)));
    }
    importTags.push_back(kUnknownTag);
    // The same area again, in other case and with more words: linked once.
    importTags.push_back("echo.jam 2 new");

    std::string importList = TosserDirectory() + "import.jam";
    std::string written;
    if (Tosser().importLog) {
      written = testing::WriteTosserConfiguration(Tosser().type, TosserDirectory(), setup);
      EXPECT_FALSE(written.empty());
      importList = dir_.File("logs/toss.log");
      EXPECT_TRUE(dir_.WriteFile("tosser/config", dir_.ReadFile("tosser/config") +
                                                      "ImportLog " + importList + "\n"));
      EXPECT_TRUE(dir_.WriteFile("logs/toss.log", testing::TextLines(importTags)));
      // The list beside the configuration is not the one this tosser uses.
      EXPECT_TRUE(dir_.WriteFile("tosser/import.jam", "ECHO.IDLE\r\n"));
    } else {
      written = testing::WriteTosserSetup(Tosser().type, TosserDirectory(), setup, importTags);
      EXPECT_FALSE(written.empty());
    }
    WriteSettings(TosserPath(written), extraSettings);
    return importList;
  }

  ProgramResult Run() { return RunIn(dir_); }

  std::string Log() const { return dir_.ReadFile("quillmar.log"); }

  // Every area is linked or left alone as expected, and every imported area
  // is reported with exactly its message or its result line, on the console
  // and in the log; the summary line adds the linked areas up. Returns the
  // number of areas linked.
  int32_t CheckAreas(const ProgramResult& run, bool withAll) {
    const std::string log = Log();
    int32_t linked = 0;
    int32_t messages = 0;
    int32_t links = 0;
    for (const ScenarioArea& area : kAreas) {
      if (!Supports(area)) continue;
      SCOPED_TRACE(area.tag);
      const int32_t expected = withAll ? area.withAll : area.byDefault;
      const bool link = area.imported && expected == 0 && area.content != Content::kNone;
      const std::string name = UpperCase(area.tag);  // as the import list gives it
      std::string resultLine = name + " - ";
      if (area.content == Content::kJamThread) {
        EXPECT_EQ(testing::ReadJamReplyFields(dir_.File(DiskPath(area))),
                  link ? kJamLinked : kJamUnlinked);
        resultLine += "3" + Mark(1) + " 3" + Mark(2);
      }
      if (area.content == Content::kMsgThread) {
        EXPECT_EQ(testing::ReadMsgBaseReplies(dir_.File(DiskPath(area))),
                  link ? kMsgLinked : kMsgUnlinked);
        resultLine += "2" + Mark(1) + " 1" + Mark(2);
      }
      if (area.content == Content::kSquishThread) {
        EXPECT_EQ(SquishLinks(dir_.File(DiskPath(area))), link ? kSquishLinked : kSquishUnlinked);
        resultLine += "3" + Mark(1) + " 3" + Mark(2);
      }
      if (link) {
        ++linked;
        messages += area.content == Content::kMsgThread ? 2 : 3;
        links += area.content == Content::kMsgThread ? 1 : 3;
      }
      EXPECT_EQ(Occurrences(run.output, resultLine), link ? 1u : 0u) << run.output;
      EXPECT_EQ(Occurrences(log, resultLine + "\r\n"), link ? 1u : 0u) << log;
      CheckReports(run.output, log, name, area.imported ? expected : 0);
    }
    CheckReports(run.output, log, kUnknownTag, 17);
    const std::string summary = std::to_string(linked) + Mark(kMsgSummaryAreas) + " " +
                                std::to_string(messages) + Mark(1) + " " +
                                std::to_string(links) + Mark(2);
    EXPECT_EQ(Occurrences(run.output, "\n" + summary + "\n"), 1u) << run.output;
    EXPECT_EQ(Occurrences(log, ") " + summary + "\r\n"), 1u) << log;
    return linked;
  }

  static void CheckReports(const std::string& output, const std::string& log,
                           const std::string& tag, int32_t expected) {
    for (int32_t n : kSkipMessages) {
      const size_t wanted = n == expected ? 1 : 0;
      EXPECT_EQ(Occurrences(output, tag + Mark(n)), wanted) << "message " << n << "\n" << output;
      EXPECT_EQ(Occurrences(log, tag + Mark(n)), wanted) << "message " << n << "\n" << log;
    }
  }

  ScratchDirectory dir_;
};

TEST_P(TosserRunTest, DefaultSettingsLinkJamEchomailAndNetmailAndDeleteTheImportList) {
  const std::string importList = WriteSystem({});
  const ProgramResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  const int32_t linked = CheckAreas(run, false);
  // JAM echomail and netmail, and the Squish echo where the tosser can name one.
  const int32_t expected = Tosser().type == kTosserFMail       ? 3
                           : Tosser().type == kTosserCrashMail ? 4
                                                               : 5;
  EXPECT_EQ(linked, expected);
  // ImportKeep 0: the import list is gone once the areas are linked.
  EXPECT_FALSE(std::filesystem::exists(importList));
  if (Tosser().importLog) {
    EXPECT_EQ(dir_.ReadFile("tosser/import.jam"), "ECHO.IDLE\r\n");
  }
}

TEST_P(TosserRunTest, MsgAreasAndEveryLinkableKindOnKeepTheChosenTags) {
  const std::string importList = WriteSystem(
      {"LinkMsgAreas yes", "LinkAreaKinds B0,B1,B2,B3", "ImportKeep B0,B5,B7"});
  const ProgramResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  CheckAreas(run, true);

  // The kept tags in the order of the import list, upper case, once each:
  // echomail areas, areas whose base is not linked here, unknown tags.
  std::string kept;
  for (const ScenarioArea& area : kAreas) {
    if (Supports(area) && area.imported && area.keptWithAll) kept += UpperCase(area.tag) + "\r\n";
  }
  kept += std::string(kUnknownTag) + "\r\n";
  ASSERT_TRUE(std::filesystem::exists(importList));
  EXPECT_EQ(ReadWholeFile(importList), kept);
}

// Toss after toss: the area index remembers each linked JAM and Squish area
// under its tag as the tosser gives it (the entry found, and for JAM the
// first word of its index record, for Squish its UMSGID, with the offset of
// its header), and the next run links the new replies into the threads the
// last run made.
TEST_P(TosserRunTest, NextTossLinksTheNewRepliesIntoTheThreads) {
  const std::string importList = WriteSystem({"LinkMsgAreas yes"});
  ProgramResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

  std::string indexPattern;
  for (const ScenarioArea& area : kAreas) {
    if (!Supports(area) || !area.imported || area.byDefault != 0 ||
        (area.content != Content::kJamThread && area.content != Content::kSquishThread)) {
      continue;
    }
    const std::string tag = Tosser().type == kTosserAreasBbs ? UpperCase(area.tag) : area.tag;
    const char* entry =
        area.content == Content::kJamThread ? "FFFFFFFF 00000400" : "00000001 00000100";
    indexPattern += std::regex_replace(tag, std::regex("\\."), "\\.") + "  [0-9A-F]{8} 00000000 " +
                    entry + "\r\n";
  }
  const std::string index = dir_.ReadFile("quillmar.idx");
  EXPECT_TRUE(std::regex_match(index, std::regex(indexPattern))) << index;

  struct NewMail {
    const char* tag;
    const char* importLine;
  };
  const std::vector<NewMail> toss = {{"ECHO.JAM", "ECHO.JAM"},
                                     {"Mixed.Case", "mixed.case"},
                                     {"MSG.DOS", "msg.dos"},
                                     {"ECHO.SQUISH", "Echo.Squish"}};
  std::vector<std::string> lines;
  for (const NewMail& mail : toss) {
    for (const ScenarioArea& area : kAreas) {
      if (area.tag != std::string(mail.tag) || !Supports(area)) continue;
      lines.push_back(mail.importLine);
      if (area.content == Content::kJamThread) WriteJamThread(dir_.File(DiskPath(area)), true);
      if (area.content == Content::kMsgThread) WriteMsgReply(dir_.File(DiskPath(area)));
      if (area.content == Content::kSquishThread) {
        WriteSquishThread(dir_.File(DiskPath(area)), true);
      }
    }
  }
  ASSERT_TRUE(testing::WriteBytes(importList, testing::TextLines(lines)));
  run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

  const std::vector<JamReplyFields> jamLinked = {
      {1, 0, 2, 0}, {2, 1, 0, 3}, {3, 1, 4, 0}, {4, 3, 0, 0}};
  const std::map<int32_t, MsgReplyFields> msgLinked = {{1, {0, 2}}, {2, {1, 3}}, {3, {2, 0}}};
  for (const ScenarioArea& area : kAreas) {
    if (!Supports(area)) continue;
    SCOPED_TRACE(area.tag);
    const std::string tag = area.tag;
    if (tag == "ECHO.JAM" || tag == "Mixed.Case") {
      EXPECT_EQ(testing::ReadJamReplyFields(dir_.File(DiskPath(area))), jamLinked);
    } else if (tag == "MSG.DOS") {
      EXPECT_EQ(testing::ReadMsgBaseReplies(dir_.File(DiskPath(area))), msgLinked);
    } else if (tag == "ECHO.SQUISH") {
      EXPECT_EQ(SquishLinks(dir_.File(DiskPath(area))), "1>0:2,3 2>1 3>1:4 4>3");
    } else if (tag == "NETMAIL.JAM" || tag == "ECHO.DOS") {
      EXPECT_EQ(testing::ReadJamReplyFields(dir_.File(DiskPath(area))), kJamLinked);
    }
  }
  EXPECT_EQ(Occurrences(run.output, "\n" + std::to_string(lines.size()) + Mark(kMsgSummaryAreas)),
            1u)
      << run.output;
  EXPECT_EQ(dir_.ReadFile("quillmar.idx"), index);
}

TEST_P(TosserRunTest, MissingConfigurationEndsTheRunWithItsMessage) {
  // Nothing in the tosser's directory: neither the file nor the default name.
  WriteSettings(ConfiguredPath(), {});
  ASSERT_TRUE(dir_.WriteFile("tosser/import.jam", "ECHO.JAM\r\n"));
  const ProgramResult run = Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Occurrences(run.output, Mark(Tosser().missingMessage) + "\n"), 1u) << run.output;
  EXPECT_EQ(dir_.ReadFile("tosser/import.jam"), "ECHO.JAM\r\n");
}

// A record file that fails its checks ends the run with the tosser's second
// message; a text source takes whatever lines it knows, none here, so the
// run goes on and finds the imported tag in no area.
TEST_P(TosserRunTest, ConfigurationOfAnotherFormat) {
  const bool textSource = Tosser().unusableMessage == 0;
  ASSERT_TRUE(dir_.WriteFile(std::string("tosser/") + Tosser().fileName,
                             textSource ? "This is not a tosser configuration.\r\n"
                                        : UnusableConfiguration(Tosser().type)));
  WriteSettings(ConfiguredPath(), {});
  ASSERT_TRUE(dir_.WriteFile("tosser/import.jam", "ECHO.JAM\r\n"));
  WriteJamThread(dir_.File("jam/echojam"));
  const ProgramResult run = Run();
  if (textSource) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "ECHO.JAM" + Mark(17) + "\n"), 1u) << run.output;
    EXPECT_FALSE(dir_.Exists("tosser/import.jam"));
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Occurrences(run.output, Mark(Tosser().unusableMessage) + "\n"), 1u) << run.output;
    EXPECT_EQ(dir_.ReadFile("tosser/import.jam"), "ECHO.JAM\r\n");
    // The log says which field of which file was refused; the console does not.
    const std::string why = std::string(Tosser().fileName) + RejectionReport(Tosser().type);
    EXPECT_EQ(Occurrences(dir_.ReadFile("quillmar.log"), why), 1u)
        << dir_.ReadFile("quillmar.log");
    EXPECT_EQ(Occurrences(run.output, why), 0u) << run.output;
  }
  EXPECT_EQ(Occurrences(run.output, Mark(Tosser().missingMessage)), 0u) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/echojam")), kJamUnlinked);
}

INSTANTIATE_TEST_SUITE_P(Tossers, TosserRunTest, ::testing::ValuesIn(kTossers),
                         [](const ::testing::TestParamInfo<TosserCase>& info) {
                           return std::string(info.param.name);
                         });

// The names in directory that equal name but for case.
std::vector<std::string> NamesLike(const std::string& directory, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string found = entry.path().filename().string();
    if (UpperCase(found) == UpperCase(name)) names.push_back(found);
  }
  return names;
}

// A tosser from DOS or Windows writes its import list as IMPORT.JAM. The run
// reads it under the name it looks for (import.jam) and must delete or
// rewrite that same file: a second, lower-case file beside it would be read
// by every later run instead of the tosser's list, and the new mail the
// tosser names there would never be linked.
TEST(DosImportListRunTest, ImportListInCapitalsIsDeletedOrRewrittenInPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> after;  // the list's lines after the run; none: deleted
  };
  const Case cases[] = {
      {"ImportKeep 0 deletes it", {}, {}},
      {"ImportKeep B0 rewrites it", {"ImportKeep B0"}, {"ECHO.JAM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteRunCatalogue(dir);
    ASSERT_TRUE(dir.WriteFile("tosser/.keep", ""));
    const std::string tosserPath = testing::WriteTosserConfiguration(
        kTosserFastEcho, dir.File("tosser/"),
        {{"ECHO.JAM", "jam/echojam", kKindEchomail, kBaseJam, 0, 'A'},
         {"LOCAL.JAM", "jam/localjam", kKindLocal, kBaseJam, 0, 'A'}});
    ASSERT_FALSE(tosserPath.empty());
    ASSERT_TRUE(dir.WriteFile("tosser/IMPORT.JAM", "ECHO.JAM\r\nLOCAL.JAM\r\n"));
    WriteJamThread(dir.File("jam/echojam"));
    WriteRunSettings(dir, kTosserFastEcho, tosserPath, c.settings);

    const ProgramResult run = RunIn(dir);
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(testing::ReadJamReplyFields(dir.File("jam/echojam")), kJamLinked);
    EXPECT_EQ(Occurrences(run.output, "LOCAL.JAM" + Mark(13)), 1u) << run.output;

    const std::vector<std::string> lists = NamesLike(dir.File("tosser"), "import.jam");
    if (c.after.empty()) {
      EXPECT_TRUE(lists.empty()) << lists.front();
    } else {
      // Failing at the time of writing: the rewrite creates "import.jam"
      // beside the tosser's "IMPORT.JAM" instead of rewriting the file it
      // read (FinishImportList creates the list by its exact name).
      EXPECT_EQ(lists, std::vector<std::string>{"IMPORT.JAM"});
      EXPECT_EQ(dir.ReadFile("tosser/IMPORT.JAM"), testing::TextLines(c.after));
    }
  }
}

}  // namespace
}  // namespace qm
