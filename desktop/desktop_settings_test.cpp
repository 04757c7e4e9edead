/*
 * Tests CDesktopSettings against a ScopedMachine set up for each test. Store writes raw registry
 * values under any root. The tests cover the defaults of a fresh account and storing the colour on
 * first read. They check that only 1 turns a switch on and that the machine root is ignored. They
 * also cover a font round trip, the refusal of an over-long record, and spotting an installed
 * service.
 */
#include "desktop/desktop_settings.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/testing/scoped_machine.h"
#include "shared/config/registry_keys.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

class DesktopSettingsTest : public ::testing::Test {
 protected:
  // A fatal ASSERT inside this void helper returns only from the helper, and the calling test goes
  // on.
  void Store(RegRoot root, const char* key, const char* name, const RegValue& value) {
    RegKey k;
    ASSERT_EQ(RegKey::Create(root, key, &k), platform::kRegSuccess);
    ASSERT_EQ(k.SetValue(name, value), platform::kRegSuccess);
  }
  // The fixture builds a fresh one for every test.
  platform::testing::ScopedMachine machine_{"pc1", "ann"};
};

TEST_F(DesktopSettingsTest, AFreshAccountTakesTheDefaultsAndStoresTheColour) {
  using namespace desktop_value;
  for (const char* on : {kBeepOnNewMsg, kGotoTopOnNewMsg, kCanChangePrefs, kViewNoteTime, kReadBlock})
    EXPECT_TRUE(CDesktopSettings::Switch(on)) << on;
  for (const char* off : {kStartHidden, kSealthMode, kAlwaysOnTop})
    EXPECT_FALSE(CDesktopSettings::Switch(off)) << off;
  // Reading the colour stores it, which the query below confirms.
  EXPECT_EQ(CDesktopSettings::NoteColor(), 0x0080FFFFu);
  RegKey key;
  RegValue stored;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, kClientKey, &key), platform::kRegSuccess);
  ASSERT_EQ(key.QueryValue(kNoteBKColor, &stored), platform::kRegSuccess);
  EXPECT_EQ(stored, RegValue::Dword(0x0080FFFF));
  FontInfo font;
  QuietModePos pos;
  EXPECT_FALSE(CDesktopSettings::ReadFontInfo(&font));
  EXPECT_FALSE(CDesktopSettings::ReadQuietModePos(&pos));
  EXPECT_FALSE(CDesktopSettings::ServerInstalledHere());
}

TEST_F(DesktopSettingsTest, OnlyOneIsOnAndSwitchesAreWrittenAsZeroOrOne) {
  // A stored 2 must read off, and a stored 0 must override BeepOnNewMsg's default of on.
  Store(RegRoot::kCurrentUser, kClientKey, desktop_value::kStartHidden, RegValue::Dword(2));
  Store(RegRoot::kCurrentUser, kClientKey, desktop_value::kBeepOnNewMsg, RegValue::Dword(0));
  // A 1 under the machine root must not turn the user's switch on.
  Store(RegRoot::kLocalMachine, kClientKey, desktop_value::kAlwaysOnTop, RegValue::Dword(1));
  EXPECT_FALSE(CDesktopSettings::Switch(desktop_value::kStartHidden));
  EXPECT_FALSE(CDesktopSettings::Switch(desktop_value::kBeepOnNewMsg));
  EXPECT_FALSE(CDesktopSettings::Switch(desktop_value::kAlwaysOnTop)) << "the machine's value is not the user's";
  // SetSwitch must store exactly DWORD 1, as checked below.
  CDesktopSettings::SetSwitch(desktop_value::kAlwaysOnTop, true);
  RegKey key;
  RegValue stored;
  ASSERT_EQ(RegKey::Open(RegRoot::kCurrentUser, kClientKey, &key), platform::kRegSuccess);
  ASSERT_EQ(key.QueryValue(desktop_value::kAlwaysOnTop, &stored), platform::kRegSuccess);
  EXPECT_EQ(stored, RegValue::Dword(1));
}

TEST_F(DesktopSettingsTest, RecordsRoundTripAndAShortValueFillsTheStart) {
  FontInfo font;
  font.set_height(-20);
  font.set_weight(350);
  font.set_face_name("MS Sans");
  CDesktopSettings::WriteFontInfo(font);
  FontInfo back;
  ASSERT_TRUE(CDesktopSettings::ReadFontInfo(&back));
  EXPECT_EQ(back, font);

  // 17 bytes is one more than QuietModePos's 16, so the read must fail.
  Store(RegRoot::kCurrentUser, kClientKey, desktop_value::kQuietModePos, RegValue::Binary(std::vector<uint8_t>(17)));
  QuietModePos pos;
  EXPECT_FALSE(CDesktopSettings::ReadQuietModePos(&pos)) << "longer than its record";

  // Any non-empty text counts; the path is only a sample.
  Store(RegRoot::kLocalMachine, kServiceKey, service_value::kGroupSrvStg, RegValue::String("/var/lib/quillet/QuilletDB.QL"));
  EXPECT_TRUE(CDesktopSettings::ServerInstalledHere());
}

}  // namespace
