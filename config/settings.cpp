// settings.cpp -- the program's settings and their built-in defaults.
#include "config/settings.h"

namespace qm {

void SetDefaults(Settings& settings, const std::string& baseDirectory) {
  settings.TopLevel = LinkOptions{};
  settings.ExcludeLink.clear();
  settings.KludgeLink.clear();
  settings.SubjLink.clear();

  settings.TosserPath = "./";
  settings.LogFile = baseDirectory + "quillmar.log";
  settings.UseAreaIndex = true;
  settings.ConsoleTitle = true;
  settings.EscapeAction = kActionIgnore;
  settings.Accepted1006 = true;
  settings.TosserType = 0;
  settings.TosserTypeSet = false;
  settings.OnLowMemory = kActionIgnore;
  settings.ConsoleOutput = 0;
  settings.JamShareMode = 0;
  settings.LogClasses = 0;
  settings.ImportKeep = 0;
  settings.LinkAreaKinds = 5;
  settings.CmdLineSubjectFlags = 1;
  settings.CmdLineLinkFlags = 8;
  settings.FastLookupThreshold = 40;
  settings.EscapeCheckEvery = 10;
  settings.PrimaryMsgBase.clear();
  settings.LinkMsgAreas = false;
  settings.LinkSquishAreas = true;
  settings.EnvOpenMark = "%";
  settings.EnvCloseMark = "%";
  settings.ImportHandOver.clear();
  settings.DropKeyTableOnLowMemory = false;
  settings.LinkOlderParents = false;
  settings.LinkChangedAreas = false;
  settings.LinkHudsonAreas = true;
  settings.HudsonFolder.clear();
  // HeaderExtension, IndexExtension and the four buffer sizes keep their
  // values: the extensions come from the catalogue's defaults, the buffer
  // sizes start from their defaults at program start only.
}

}  // namespace qm
