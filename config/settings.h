// settings.h -- the program's settings and the per-area link options.
// The driver owns them: ReadSettings fills them once at start-up, and only
// the driver changes a few of them later in the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// The link options of one area. Block records ("KludgeLink", "SubjLink",
// "ExcludeLink") start as a copy of the live outermost record.
struct LinkOptions {
  std::vector<std::string> AreaID;     // AreaID patterns; empty = none (blocks only)
  uint32_t Options = 9;                // option bits, named in linking/link_options.h
  int32_t LinkDepth = 7;
  int32_t Spare = 0;                   // accepted, never read
  uint32_t SoftMsgIdMask = 0;          // bits 0..7 used
  bool Relink = false;
  bool ReplaceUnlinked = true;
  std::vector<std::string> GatesList;  // empty = none
  std::string CharPairs;
};

// Choice values of EscapeAction and OnLowMemory.
enum : int32_t { kActionIgnore = 0, kActionEndArea = 1, kActionEndRun = 2 };

struct Settings {
  LinkOptions TopLevel;                  // the outermost keys write here
  std::vector<LinkOptions> ExcludeLink;  // block lists, empty until a block occurs
  std::vector<LinkOptions> KludgeLink;
  std::vector<LinkOptions> SubjLink;

  std::string TosserPath = "./";
  std::string LogFile = "quillmar.log";
  bool UseAreaIndex = true;
  bool ConsoleTitle = true;
  int32_t EscapeAction = 0;
  bool Accepted1006 = true;            // accepted; nothing reads it
  int32_t TosserType = 0;
  bool TosserTypeSet = false;            // the configuration named TosserType (else FastEcho)
  int32_t OnLowMemory = 0;
  int32_t ConsoleOutput = 0;
  int32_t JamShareMode = 0;
  uint32_t LogClasses = 0;
  uint32_t ImportKeep = 0;
  uint32_t LinkAreaKinds = 5;
  uint32_t CmdLineSubjectFlags = 1;
  uint32_t CmdLineLinkFlags = 8;
  int32_t FastLookupThreshold = 40;
  int32_t EscapeCheckEvery = 10;
  std::string PrimaryMsgBase;
  bool LinkMsgAreas = false;
  bool LinkSquishAreas = true;
  int32_t IndexBufferSize = 32768;
  int32_t SubjectIndexBufferSize = 32768;
  int32_t HeaderBufferSize = 262144;
  int32_t WriteBufferSize = 262144;
  std::string EnvOpenMark = "%";
  std::string EnvCloseMark = "%";
  std::string HeaderExtension;           // no built-in value: the catalogue supplies it
  std::string IndexExtension;
  std::string ImportHandOver;
  bool DropKeyTableOnLowMemory = false;
  // After the windowed link of an area, its messages still without a parent
  // are looked up among the messages before the window.
  bool LinkOlderParents = false;
  // Without an import list (and no switch naming areas or bases) the areas
  // whose base changed since the last run are linked, as with "/CHANGED".
  bool LinkChangedAreas = false;
  // Boards of Hudson bases (board-numbered areas) are linked, in the base
  // that lies in HudsonFolder (boards 201..500: the Goldbase there).
  bool LinkHudsonAreas = true;
  std::string HudsonFolder;              // with a trailing separator; empty = none
};

// Gives every setting its built-in default (LogFile = baseDirectory +
// "quillmar.log"). HeaderExtension, IndexExtension and the four buffer sizes
// are left as they are.
void SetDefaults(Settings& settings, const std::string& baseDirectory);

}  // namespace qm
