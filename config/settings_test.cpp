// settings_test.cpp -- the built-in defaults of the settings.
#include "config/settings.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Fields are first moved off their defaults, so that a passing check shows SetDefaults wrote them.
// A field not changed beforehand would also pass on its member initializer alone, as both hold the
// same value.
TEST(SetDefaults, GivesEverySettingItsDefault) {
  Settings settings;
  settings.TopLevel.Options = 0x7FF;
  settings.TopLevel.LinkDepth = -1;
  settings.TopLevel.AreaID = {"RU.*"};
  settings.TopLevel.GatesList = {"2:5020/1"};
  settings.TopLevel.CharPairs = "ab";
  settings.TopLevel.Relink = true;
  settings.TopLevel.ReplaceUnlinked = false;
  settings.TopLevel.SoftMsgIdMask = 3;
  // Resizing adds default-built records, enough to show that the block lists are emptied and not
  // merely reset record by record.
  settings.ExcludeLink.resize(2);
  settings.KludgeLink.resize(1);
  settings.SubjLink.resize(1);
  settings.TosserType = 8;
  settings.LogClasses = 0x3F;
  settings.ImportKeep = 0x200;
  settings.LinkAreaKinds = 15;
  settings.PrimaryMsgBase = "/fido/netmail/";
  // These four differ from their initializers (49152 against 262144, for instance), so a reset by
  // SetDefaults would show.
  settings.HeaderExtension = "JHR";
  settings.IndexExtension = "JDX";
  settings.HeaderBufferSize = 49152;
  settings.WriteBufferSize = 16384;

  // The directory needs its trailing separator: SetDefaults appends "quillmar.log" directly.
  SetDefaults(settings, "/srv/fido/");

  // SetDefaults replaces the whole record with LinkOptions{}, so the values expected here come
  // from the member initializers in settings.h.
  const LinkOptions& top = settings.TopLevel;
  EXPECT_EQ(top.Options, 9u);
  EXPECT_EQ(top.LinkDepth, 7);
  EXPECT_EQ(top.Spare, 0);
  EXPECT_EQ(top.SoftMsgIdMask, 0u);
  EXPECT_FALSE(top.Relink);
  EXPECT_TRUE(top.ReplaceUnlinked);
  EXPECT_TRUE(top.AreaID.empty());
  EXPECT_TRUE(top.GatesList.empty());
  EXPECT_EQ(top.CharPairs, "");
  // With no block records, SelectLinkOptions finds no match and every area takes the TopLevel
  // options.
  EXPECT_TRUE(settings.ExcludeLink.empty());
  EXPECT_TRUE(settings.KludgeLink.empty());
  EXPECT_TRUE(settings.SubjLink.empty());

  EXPECT_EQ(settings.TosserPath, "./");
  EXPECT_EQ(settings.LogFile, "/srv/fido/quillmar.log");
  EXPECT_TRUE(settings.UseAreaIndex);
  EXPECT_TRUE(settings.ConsoleTitle);
  // 0 is kActionIgnore, here and for OnLowMemory.
  EXPECT_EQ(settings.EscapeAction, 0);
  EXPECT_EQ(settings.TosserType, 0);
  EXPECT_EQ(settings.OnLowMemory, 0);
  EXPECT_EQ(settings.ConsoleOutput, 0);
  EXPECT_EQ(settings.JamShareMode, 0);
  EXPECT_EQ(settings.LogClasses, 0u);
  EXPECT_EQ(settings.ImportKeep, 0u);
  EXPECT_EQ(settings.LinkAreaKinds, 5u);
  EXPECT_EQ(settings.CmdLineSubjectFlags, 1u);
  EXPECT_EQ(settings.CmdLineLinkFlags, 8u);
  EXPECT_EQ(settings.FastLookupThreshold, 40);
  EXPECT_EQ(settings.EscapeCheckEvery, 10);
  EXPECT_EQ(settings.PrimaryMsgBase, "");
  EXPECT_FALSE(settings.LinkMsgAreas);
  EXPECT_EQ(settings.EnvOpenMark, "%");
  EXPECT_EQ(settings.EnvCloseMark, "%");
  EXPECT_EQ(settings.ImportHandOver, "");
  EXPECT_FALSE(settings.DropKeyTableOnLowMemory);
  EXPECT_FALSE(settings.LinkOlderParents);
  EXPECT_TRUE(settings.LinkHudsonAreas);
  EXPECT_EQ(settings.HudsonFolder, "");

  // Left alone: the extensions come from the catalogue, the buffer sizes are
  // set once at program start.
  EXPECT_EQ(settings.HeaderExtension, "JHR");
  EXPECT_EQ(settings.IndexExtension, "JDX");
  // 49152 must survive the call.
  EXPECT_EQ(settings.HeaderBufferSize, 49152);
  EXPECT_EQ(settings.WriteBufferSize, 16384);

}

}  // namespace
}  // namespace qm
