// settings.cpp -- the program's settings and their built-in defaults.
#include "config/settings.h"

namespace qm {

Settings g_settings;

void SetDefaults(const std::string& baseDirectory) {
  g_settings.TopLevel = LinkOptions{};
  g_settings.ExcludeLink.clear();
  g_settings.KludgeLink.clear();
  g_settings.SubjLink.clear();

  g_settings.TosserPath = "./";
  g_settings.LogFile = baseDirectory + "quillmar.log";
  g_settings.UseAreaIndex = true;
  g_settings.ConsoleTitle = true;
  g_settings.EscapeAction = kActionIgnore;
  g_settings.Accepted1006 = true;
  g_settings.TosserType = 0;
  g_settings.OnLowMemory = kActionIgnore;
  g_settings.ConsoleOutput = 0;
  g_settings.JamShareMode = 0;
  g_settings.LogClasses = 0;
  g_settings.ImportKeep = 0;
  g_settings.LinkAreaKinds = 5;
  g_settings.CmdLineSubjectFlags = 1;
  g_settings.CmdLineLinkFlags = 8;
  g_settings.FastLookupThreshold = 40;
  g_settings.EscapeCheckEvery = 10;
  g_settings.PrimaryMsgBase.clear();
  g_settings.LinkMsgAreas = false;
  g_settings.LinkSquishAreas = true;
  g_settings.EnvOpenMark = "%";
  g_settings.EnvCloseMark = "%";
  g_settings.ImportHandOver.clear();
  g_settings.DropKeyTableOnLowMemory = false;
  // HeaderExtension, IndexExtension and the four buffer sizes keep their
  // values: the extensions come from the catalogue's defaults, the buffer
  // sizes start from their defaults at program start only.
}

}  // namespace qm
