// settings_test.cpp -- the built-in defaults of the settings.
#include "config/settings.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SetDefaults, GivesEverySettingItsDefault) {
  g_settings.TopLevel.Options = 0x7FF;
  g_settings.TopLevel.LinkDepth = -1;
  g_settings.TopLevel.AreaID = {"RU.*"};
  g_settings.TopLevel.GatesList = {"2:5020/1"};
  g_settings.TopLevel.CharPairs = "ab";
  g_settings.TopLevel.Relink = true;
  g_settings.TopLevel.ReplaceUnlinked = false;
  g_settings.TopLevel.SoftMsgIdMask = 3;
  g_settings.ExcludeLink.resize(2);
  g_settings.KludgeLink.resize(1);
  g_settings.SubjLink.resize(1);
  g_settings.TosserType = 8;
  g_settings.LogClasses = 0x3F;
  g_settings.ImportKeep = 0x200;
  g_settings.LinkAreaKinds = 15;
  g_settings.PrimaryMsgBase = "/fido/netmail/";
  g_settings.HeaderExtension = "JHR";
  g_settings.IndexExtension = "JDX";
  g_settings.HeaderBufferSize = 49152;
  g_settings.WriteBufferSize = 16384;

  SetDefaults("/srv/fido/");

  const LinkOptions& top = g_settings.TopLevel;
  EXPECT_EQ(top.Options, 9u);
  EXPECT_EQ(top.LinkDepth, 7);
  EXPECT_EQ(top.Spare, 0);
  EXPECT_EQ(top.SoftMsgIdMask, 0u);
  EXPECT_FALSE(top.Relink);
  EXPECT_TRUE(top.ReplaceUnlinked);
  EXPECT_TRUE(top.AreaID.empty());
  EXPECT_TRUE(top.GatesList.empty());
  EXPECT_EQ(top.CharPairs, "");
  EXPECT_TRUE(g_settings.ExcludeLink.empty());
  EXPECT_TRUE(g_settings.KludgeLink.empty());
  EXPECT_TRUE(g_settings.SubjLink.empty());

  EXPECT_EQ(g_settings.TosserPath, "./");
  EXPECT_EQ(g_settings.LogFile, "/srv/fido/quillmar.log");
  EXPECT_TRUE(g_settings.UseAreaIndex);
  EXPECT_TRUE(g_settings.ConsoleTitle);
  EXPECT_EQ(g_settings.EscapeAction, 0);
  EXPECT_EQ(g_settings.TosserType, 0);
  EXPECT_EQ(g_settings.OnLowMemory, 0);
  EXPECT_EQ(g_settings.ConsoleOutput, 0);
  EXPECT_EQ(g_settings.JamShareMode, 0);
  EXPECT_EQ(g_settings.LogClasses, 0u);
  EXPECT_EQ(g_settings.ImportKeep, 0u);
  EXPECT_EQ(g_settings.LinkAreaKinds, 5u);
  EXPECT_EQ(g_settings.CmdLineSubjectFlags, 1u);
  EXPECT_EQ(g_settings.CmdLineLinkFlags, 8u);
  EXPECT_EQ(g_settings.FastLookupThreshold, 40);
  EXPECT_EQ(g_settings.EscapeCheckEvery, 10);
  EXPECT_EQ(g_settings.PrimaryMsgBase, "");
  EXPECT_FALSE(g_settings.LinkMsgAreas);
  EXPECT_EQ(g_settings.EnvOpenMark, "%");
  EXPECT_EQ(g_settings.EnvCloseMark, "%");
  EXPECT_EQ(g_settings.ImportHandOver, "");
  EXPECT_FALSE(g_settings.DropKeyTableOnLowMemory);

  // Left alone: the extensions come from the catalogue, the buffer sizes are
  // set once at program start.
  EXPECT_EQ(g_settings.HeaderExtension, "JHR");
  EXPECT_EQ(g_settings.IndexExtension, "JDX");
  EXPECT_EQ(g_settings.HeaderBufferSize, 49152);
  EXPECT_EQ(g_settings.WriteBufferSize, 16384);

  g_settings = Settings{};
}

}  // namespace
}  // namespace qm
