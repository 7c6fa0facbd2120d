// libScrava2_x64 on the simulated screens: enumeration, EDID, primary and mirroring flags,
// profile association, void handles, journal and failure injection.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/libScrava2_x64.h"
#include "substitutes/common/data_root.h"
#include "substitutes/devices/devices.h"
#include "substitutes/devices_fixture.h"

namespace {

namespace fs = std::filesystem;

// Screens: A (monitor 1, primary), B (no monitor, no EDID), C (monitor 2, mirroring).
constexpr const char* kScreens = R"({"monitors":[{"serial":"1","product":"KV1"},
    {"serial":"2","product":"KT2"}],"screens":[
    {"name":"A","monitor":{"serial":"1","product":"KV1"},"primary":true},
    {"name":"B","edid":false},
    {"name":"C","monitor":{"serial":"2","product":"KT2"},"mirroring":true}]})";

class ScravaTest : public vlm::testing::DevicesFixture {
 protected:
  // An installed profile in the colour folder.
  std::string installProfile(const std::string& name) {
    // The folder is made on demand. The content need not be a real profile: the tests rely only on
    // the file being there, since a path to a missing file is refused.
    const fs::path folder = vlm::substitute::colorFolder();
    fs::create_directories(folder);
    std::ofstream(folder / name) << "profile";
    return (folder / name).string();
  }
};

TEST_F(ScravaTest, ScreensWithAndWithoutMonitors) {
  ASSERT_EQ(VlmDevicesLoad(kScreens), 0);
  // The result is the number of screens. A successful find also begins a use, which
  // ScvReleaseScreens ends; handles are valid only in between.
  ASSERT_EQ(ScvFindScreens(), 3);
  ScvScreenHandle a = ScvGetScreenAtIndex(0), b = ScvGetScreenAtIndex(1),
                  c = ScvGetScreenAtIndex(2);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c);
  EXPECT_EQ(ScvGetScreenAtIndex(3), nullptr);
  EXPECT_EQ(ScvGetScreenAtIndex(-1), nullptr);
  EXPECT_EQ(ScvGetScreenForMonitor("1", "KV1"), a);
  EXPECT_EQ(ScvGetScreenForMonitor("2", "KT2"), c);
  struct Case {
    const char *serial, *product;
  } none[] = {{"3", "KV1"}, {"1", "KT2"},     {"", "Unknown"},
              {"", ""},     {nullptr, "KV1"}, {"1", nullptr}};
  // Serial and product must belong to the same monitor: "1" with "KT2" mixes two that exist. Empty
  // and null strings must not match screen B, which has no monitor.
  for (const Case& n : none)
    EXPECT_EQ(ScvGetScreenForMonitor(n.serial, n.product), nullptr);
  struct Flags {
    ScvScreenHandle screen;
    bool edid;
    int32_t primary, mirroring;
  } flags[] = {{a, true, 1, 0}, {b, false, 0, 0}, {c, true, 0, 1}};
  for (const Flags& f : flags) {
    EXPECT_EQ(ScvGetScreenEdid(f.screen) != nullptr, f.edid);
    EXPECT_EQ(ScvIsScreenPrimary(f.screen), f.primary);
    EXPECT_EQ(ScvIsScreenMirroring(f.screen), f.mirroring);
  }
  ScvReleaseScreens();
  EXPECT_EQ(VlmDevicesScreenUses(), 0);
}

TEST_F(ScravaTest, EdidNamesTheMonitor) {
  ASSERT_EQ(ScvFindScreens(), 3);
  const auto* edid = static_cast<const uint8_t*>(ScvGetScreenEdid(ScvGetScreenAtIndex(0)));
  ASSERT_NE(edid, nullptr);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(std::memcmp(edid, header, 8), 0);
  uint8_t sum = 0;
  // The 128 bytes of an EDID block add up to a multiple of 256. The sum is a uint8_t and wraps, so
  // the expected value is simply 0.
  for (int i = 0; i < 128; ++i)
    sum = static_cast<uint8_t>(sum + edid[i]);
  EXPECT_EQ(sum, 0);
  // Descriptors are 18 bytes long and start at 54 and 72, with the type at offset 3 and the text
  // at offset 5. That gives 75 for this type, 77 for the name and 59 for the serial; both texts
  // end with a newline.
  EXPECT_EQ(edid[75], 0xFC);  // the name descriptor
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(edid + 77), 7), "KV272W\n");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(edid + 59), 9), "12345678\n");
  ScvReleaseScreens();
  // The block stays readable after the use ends (a caller may still hold the pointer).
  EXPECT_EQ(edid[0], 0x00);
}

TEST_F(ScravaTest, ProfileAssociationIsSetReadRemovedAndKept) {
  const std::string path = installProfile("Paper 1001.icc");
  ASSERT_EQ(ScvFindScreens(), 3);
  ScvScreenHandle screen = ScvGetScreenForMonitor("12345678", "KV272W");
  char buffer[640];
  // Goes in as the buffer's capacity and comes back as the size needed, terminating zero included.
  // It is therefore set again before the calls that are meant to succeed.
  uint32_t length = sizeof buffer;
  EXPECT_EQ(ScvGetScreenProfile(screen, buffer, &length), 0);  // none yet
  EXPECT_EQ(ScvSetScreenProfile(screen, (root_ + "/missing.icc").c_str()), 0);
  EXPECT_EQ(ScvSetScreenProfile(screen, ""), 0);
  ASSERT_EQ(ScvSetScreenProfile(screen, path.c_str()), 1);
  length = sizeof buffer;
  ASSERT_EQ(ScvGetScreenProfile(screen, buffer, &length), 1);
  EXPECT_EQ(std::string(buffer), path);
  EXPECT_EQ(length, path.size() + 1);
  length = static_cast<uint32_t>(path.size());  // one byte short
  EXPECT_EQ(ScvGetScreenProfile(screen, buffer, &length), 0);
  EXPECT_EQ(length, path.size() + 1);
  // The length is now large enough after the short call corrected it, so the null buffer alone is
  // the reason for this failure.
  EXPECT_EQ(ScvGetScreenProfile(screen, nullptr, &length), 0);
  EXPECT_EQ(ScvGetScreenProfile(screen, buffer, nullptr), 0);
  ScvReleaseScreens();
  // The association is kept: a new process (here a reset) finds it.
  ASSERT_EQ(VlmDevicesReset(), 0);
  ASSERT_EQ(ScvFindScreens(), 3);
  // The handle is fetched again because the release made the earlier one void.
  screen = ScvGetScreenForMonitor("12345678", "KV272W");
  length = sizeof buffer;
  ASSERT_EQ(ScvGetScreenProfile(screen, buffer, &length), 1);
  EXPECT_EQ(std::string(buffer), path);
  // A name alone is looked up in the colour folder, as the system does.
  installProfile("Other.icc");
  EXPECT_EQ(ScvSetScreenProfile(screen, "Other.icc"), 1);
  // Null removes the association, while the empty string above was refused.
  EXPECT_EQ(ScvSetScreenProfile(screen, nullptr), 1);
  length = sizeof buffer;
  EXPECT_EQ(ScvGetScreenProfile(screen, buffer, &length), 0);
  ScvReleaseScreens();
  ASSERT_EQ(VlmDevicesReset(), 0);
  // Read after another reset, so the removal itself must have been stored and not just the
  // setting.
  EXPECT_EQ(vlm::devices::Access().state().screens[0].profile, "");
}

TEST_F(ScravaTest, HandlesOfAnEndedUseAreVoid) {
  const std::string path = installProfile("P.icc");
  int local = 0;
  // A pointer the library never gave out. It has to be turned away like a handle from an ended
  // use.
  ScvScreenHandle foreign = &local;
  EXPECT_EQ(ScvGetScreenAtIndex(0), nullptr);  // no use yet
  EXPECT_EQ(ScvGetScreenForMonitor("12345678", "KV272W"), nullptr);
  ASSERT_EQ(ScvFindScreens(), 3);
  ScvScreenHandle old = ScvGetScreenAtIndex(0);
  ASSERT_EQ(ScvIsScreenPrimary(old), 1);
  ScvReleaseScreens();
  ASSERT_EQ(ScvFindScreens(), 3);  // a new use: the old handle stays void
  // A second use is open here, so live screens exist and the refusals come from the handles
  // themselves. Each call gives its neutral answer: 0 or null.
  for (ScvScreenHandle handle : {old, foreign, ScvScreenHandle{nullptr}}) {
    char buffer[640];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(ScvIsScreenPrimary(handle), 0);
    EXPECT_EQ(ScvIsScreenMirroring(handle), 0);
    EXPECT_EQ(ScvGetScreenEdid(handle), nullptr);
    EXPECT_EQ(ScvGetScreenProfile(handle, buffer, &length), 0);
    // The path names an installed profile, so only the handle can be the reason for the refusal;
    // the check after the loop shows that screen 0 was not changed.
    EXPECT_EQ(ScvSetScreenProfile(handle, path.c_str()), 0);
  }
  ScvReleaseScreens();
  EXPECT_EQ(vlm::devices::Access().state().screens[0].profile, "");
}

// Uses are counted. Two finds make 2, the first release leaves 1 and the handle still answers, and
// the second reaches 0 and voids it.
TEST_F(ScravaTest, NestedUsesKeepHandlesUntilTheLastEnds) {
  ASSERT_EQ(ScvFindScreens(), 3);
  ScvScreenHandle screen = ScvGetScreenAtIndex(0);
  ASSERT_EQ(ScvFindScreens(), 3);
  EXPECT_EQ(VlmDevicesScreenUses(), 2);
  EXPECT_EQ(ScvGetScreenAtIndex(0), screen);
  ScvReleaseScreens();
  EXPECT_EQ(ScvIsScreenPrimary(screen), 1);
  ScvReleaseScreens();
  EXPECT_EQ(ScvIsScreenPrimary(screen), 0);
  ScvReleaseScreens();  // one too many ends nothing
  EXPECT_EQ(VlmDevicesScreenUses(), 0);
}

TEST_F(ScravaTest, JournalAndInjectedFailures) {
  // The arguments are the call's name, the code to answer, and which call of that name fails,
  // counted from 1. A call that returns a pointer answers null even though the code here is 1.
  VlmDevicesFailCall("ScvGetScreenForMonitor", 1, 1);
  VlmDevicesFailCall("ScvIsScreenPrimary", 0, 1);
  VlmDevicesFailCall("ScvFindScreens", -3, 2);
  ASSERT_EQ(ScvFindScreens(), 3);
  EXPECT_EQ(ScvGetScreenForMonitor("12345678", "KV272W"), nullptr);
  ScvScreenHandle screen = ScvGetScreenForMonitor("12345678", "KV272W");
  EXPECT_EQ(ScvIsScreenPrimary(screen), 0);
  EXPECT_EQ(ScvIsScreenPrimary(screen), 1);
  char buffer[640];
  uint32_t length = sizeof buffer;
  ScvGetScreenProfile(screen, buffer, &length);
  ScvSetScreenProfile(screen, nullptr);
  ScvReleaseScreens();
  // Called after the use ended on purpose: the journal then shows "void" in place of the screen's
  // name.
  ScvIsScreenMirroring(screen);
  EXPECT_EQ(ScvFindScreens(), -3);
  EXPECT_EQ(VlmDevicesScreenUses(), 0);  // a failed find starts no use
  // Calls made to fail are listed like the others, as the first ScvGetScreenForMonitor and the
  // last ScvFindScreens show. The 640 is the capacity passed in, and the VlmDevices calls do not
  // appear.
  EXPECT_STREQ(VlmDevicesJournal(),
               "ScvFindScreens\n"
               "ScvGetScreenForMonitor 12345678 KV272W\n"
               "ScvGetScreenForMonitor 12345678 KV272W\n"
               "ScvIsScreenPrimary DISPLAY1\n"
               "ScvIsScreenPrimary DISPLAY1\n"
               "ScvGetScreenProfile DISPLAY1 640\n"
               "ScvSetScreenProfile DISPLAY1 null\n"
               "ScvReleaseScreens\n"
               "ScvIsScreenMirroring void\n"
               "ScvFindScreens\n");
}

}  // namespace
