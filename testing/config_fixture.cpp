// config_fixture.cpp -- line files and the test key catalogue for the
// configuration tests.
#include "testing/config_fixture.h"

#include <fstream>
#include <stdexcept>

namespace qm::testing {

// The line end follows the last line too: "a" and "b" give "a\r\nb\r\n", and an empty list gives
// an empty file. The path comes back unchanged so that a call can stand where a path is wanted.
std::string WriteLines(const std::string& path, const std::vector<std::string>& lines,
                       const std::string& lineEnd) {
  // Binary mode keeps lineEnd as given; in text mode Windows would turn "\r\n" into "\r\r\n".
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (const std::string& line : lines) out << line << lineEnd;
  return path;
}

// Each entry pairs a message number with the key's name, followed after a comma by its words or
// default where it has one. Four names stand under two numbers each (CharPairs, Relink, LinkDepth,
// ReplaceUnlinked), so only the number tells such entries apart. The numbers have gaps, such as
// 1020, and cannot be counted through.
std::vector<CatalogueEntry> TestKeyMessages() {
  // Shared by the five flag sets. The digits count from 0 in list order, so a word names its own
  // place: B5 is the sixth.
  const std::string bits = "B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11";
  return {
      {1000, "TosserPath"},
      {1001, "LogFile"},
      {1002, "CharPairs"},
      {1003, "UseAreaIndex,T"},
      {1004, "ConsoleTitle,t"},
      {1005, "EscapeAction,IGNORE,AREA,RUN"},
      {1006, "Reserved,T"},
      {1007, "Relink,F"},
      {1008, "TosserType,T0,T1,T2,T3,T4,T5,T6,T7,T8"},
      {1009, "OnLowMemory,GOON,SKIP,STOP"},
      {1010, "ConsoleOutput,FULL,BAR,QUIET"},
      {1011, "JamShareMode,NONE,WRITE,ALL"},
      {1012, "LogClasses,INFO,STAT,ERR,SES,SUM,LOOP"},
      {1013, "ImportKeep," + bits},
      {1014, "LinkAreaKinds," + bits},
      {1015, "Relink,F"},
      {1016, "CharPairs"},
      {1017, "Options," + bits},
      {1018, "LinkDepth"},
      {1019, "LinkDepth"},
      {1021, "CmdLineSubjectFlags," + bits},
      {1022, "CmdLineLinkFlags," + bits},
      {1027, "FastLookupThreshold"},
      {1028, "EscapeCheckEvery"},
      {1029, "PrimaryMsgBase"},
      {1030, "LinkMsgAreas,F"},
      {10000, "Spare"},
      {10001, "IndexBufferSize"},
      {10002, "SubjectIndexBufferSize"},
      {10003, "HeaderBufferSize"},
      {10004, "WriteBufferSize"},
      {10005, "ReplaceUnlinked,T"},
      {10006, "ReplaceUnlinked,T"},
      {10009, "EnvOpenMark,%"},
      {10010, "EnvCloseMark,%"},
      {10011, "HeaderExtension,HDR"},
      {10012, "IndexExtension,IDX"},
      {10013, "ImportHandOver"},
      {10014, "DropKeyTableOnLowMemory,F"},
      {10015, "LinkSquishAreas,T"},
      {10016, "LinkOlderParents,F"},
      {10017, "LinkHudsonAreas,T"},
      {10018, "HudsonFolder"},
  };
}

}  // namespace qm::testing
