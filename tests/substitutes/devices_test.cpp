// The simulated devices: their light, the description file they keep, journal and injection.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "substitutes/devices/devices.h"
#include "substitutes/devices_fixture.h"
#include "support/special_files.h"

namespace vlm::devices {
namespace {

namespace fs = std::filesystem;

// Each case runs on its own data root, so the description file starts absent.
class DevicesTest : public vlm::testing::DevicesFixture {
 protected:
  // This is the path the devices use under VELMORA_ROOT while VELMORA_DEVICES is unset, which is
  // how the fixture's SetUp leaves both.
  std::string file() const { return root_ + "/devices.json"; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A change the devices keep, as a substitute makes it.
  static void setGains(uint32_t r, uint32_t g, uint32_t b) {
    // The state is edited in place, and changed() must follow the edit, since that is the step
    // that has the devices keep it. at(0) throws when the current description has no monitor.
    Access access;
    access.state().monitors.at(0).gains = {r, g, b};
    access.changed();
  }
};

// With no black light and a full luminance of 100, the expected light is simply 100 times the
// matrix result. The gains keep their default, which is full.
Monitor plainMonitor(const Primaries& primaries) {
  Monitor m;
  m.native = primaries;
  m.blackLuminance = 0.0;
  m.luminance = 100.0;
  return m;
}

// The order is red, green, blue, white. The two sets differ in their white as well, so a matrix
// built for one fixed white would fail on the other.
const Primaries kSrgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
const Primaries kWide{{0.680, 0.315}, {0.210, 0.715}, {0.150, 0.055}, {0.3457, 0.3585}};

TEST(PhysicsTest, PrimaryMatrixOfSrgbIsTheKnownOne) {
  // The expected entries are rounded to four decimals, hence the loose tolerance of 2e-4. The
  // middle row is the luminance share of each channel and adds up to 1: 0.2126 + 0.7152 + 0.0722.
  const std::optional<Matrix3> n = primaryMatrix(kSrgb);
  ASSERT_TRUE(n);
  const Matrix3 expected{
      {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR((*n)[r][c], expected[r][c], 2e-4) << r << "," << c;
  }
}

// Checked against the definition instead of known numbers, so the tolerance can be tight: full
// drive must give the white with Y = 1, and a single channel must land on its own primary whatever
// its scale.
TEST(PhysicsTest, PrimaryMatrixMapsFullDriveToTheWhiteAndEachChannelToItsPrimary) {
  for (const Primaries& p : {kSrgb, kWide}) {
    const Matrix3 n = primaryMatrix(p).value();
    const Xyz white = multiply(n, {1, 1, 1});
    EXPECT_NEAR(white.Y, 1.0, 1e-12);
    EXPECT_NEAR(chromaticity(white).x, p.white.x, 1e-12);
    EXPECT_NEAR(chromaticity(white).y, p.white.y, 1e-12);
    const Xy red = chromaticity(multiply(n, {1, 0, 0}));
    const Xy blue = chromaticity(multiply(n, {0, 0, 1}));
    EXPECT_NEAR(red.x, p.red.x, 1e-12);
    EXPECT_NEAR(blue.y, p.blue.y, 1e-12);
  }
}

TEST(PhysicsTest, CollinearPrimariesHaveNoMatrix) {
  // All three primaries lie on the line x = y, so they span no triangle and their matrix cannot be
  // inverted to find the channel scales.
  const Primaries line{{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}, {0.3127, 0.3290}};
  EXPECT_FALSE(primaryMatrix(line));
  // These primaries are fine, but the white has y = 0, and turning a chromaticity into XYZ divides
  // by y.
  EXPECT_FALSE(primaryMatrix({{0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}, {0.3, 0.0}}));
}

// The gains act in linear light, so the white a sensor reads is what N · g predicts: the
// prediction the core makes after setting gains.
TEST(PhysicsTest, WhiteFollowsTheGains) {
  struct Case {
    std::array<uint32_t, 3> gains;
    double luminance;  // fraction of full
  } cases[] = {
      {{1000, 1000, 1000}, 1.0}, {{500, 500, 500}, 0.5}, {{1000, 900, 700}, -1},
      {{800, 1000, 1000}, -1},   {{0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    Monitor m = plainMonitor(kWide);
    m.gains = c.gains;
    const Measurement white = whiteOf(m);
    const Matrix3 n = primaryMatrix(kWide).value();
    // Dividing by 1000 is right because the monitor keeps its default gain range of 0 to 1000; 500
    // becomes a factor of 0.5. The tone curve plays no part, since the white is at full drive.
    const Xyz predicted =
        multiply(n, {c.gains[0] / 1000.0, c.gains[1] / 1000.0, c.gains[2] / 1000.0});
    EXPECT_NEAR(white.xyz.X, 100.0 * predicted.X, 1e-9) << c.gains[1];
    EXPECT_NEAR(white.xyz.Y, 100.0 * predicted.Y, 1e-9);
    EXPECT_NEAR(white.xyz.Z, 100.0 * predicted.Z, 1e-9);
    // A negative fraction marks the cases with unequal gains, whose luminance depends on the
    // matrix and is covered by the prediction above.
    if (c.luminance >= 0) {
      EXPECT_NEAR(white.xyz.Y, 100.0 * c.luminance, 1e-9);
    }
    // Equal gains scale X, Y and Z alike, so the chromaticity must not move. All gains at zero are
    // left out because without light there is no chromaticity to compare.
    if (c.gains[0] == c.gains[1] && c.gains[1] == c.gains[2] && c.gains[0] > 0) {
      EXPECT_NEAR(white.xy.x, kWide.white.x, 1e-12);
      EXPECT_NEAR(white.xy.y, kWide.white.y, 1e-12);
    }
  }
  Monitor m = plainMonitor(kWide);
  m.gains = {1000, 1000, 600};
  // The blue primary lies below the white in both x and y, so taking blue light away pushes both
  // coordinates up.
  EXPECT_GT(whiteOf(m).xy.x, kWide.white.x);  // less blue: a warmer white
  EXPECT_GT(whiteOf(m).xy.y, kWide.white.y);
}

// A gain counts by its place between gainMin and gainMax: 200 in a range of 100 to 300 is (200 -
// 100) / 200 = 0.5, and the minimum itself is 0, not a third. Index 3 names no channel and must
// give 0 instead of reading past the gains.
TEST(PhysicsTest, GainsWorkOnTheirOwnRange) {
  Monitor m = plainMonitor(kSrgb);
  m.gainMin = 100;
  m.gainMax = 300;
  m.gains = {300, 200, 100};
  EXPECT_DOUBLE_EQ(relativeGain(m, 0), 1.0);
  EXPECT_DOUBLE_EQ(relativeGain(m, 1), 0.5);
  EXPECT_DOUBLE_EQ(relativeGain(m, 2), 0.0);
  EXPECT_DOUBLE_EQ(relativeGain(m, 3), 0.0);
}

TEST(PhysicsTest, ToneCurveAndBlack) {
  Monitor m = plainMonitor(kSrgb);
  m.blackLuminance = 0.5;
  struct Case {
    ToneCurve curve;
    double drive, expected;
  } cases[] = {
      {{2.2, {}}, 0.5, std::pow(0.5, 2.2)},
      {{1.0, {}}, 0.25, 0.25},
      {{2.2, {0.0, 0.1, 1.0}}, 0.25, 0.05},
      {{2.2, {0.0, 0.1, 1.0}}, 0.75, 0.55},
      {{2.2, {0.0, 0.1, 1.0}}, 1.0, 1.0},
      {{2.2, {}}, -3.0, 0.0},
      {{2.2, {}}, 7.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(toneCurveAt(c.curve, c.drive), c.expected, 1e-12) << c.drive;
    m.toneCurve = c.curve;
    const Xyz grey = emitted(m, {c.drive, c.drive, c.drive});
    // Black is a floor of 0.5 and the curve scales the remaining 99.5 up to 100: a linear drive of
    // 0.25 gives 0.5 + 24.875 = 25.375.
    EXPECT_NEAR(grey.Y, 0.5 + 99.5 * c.expected, 1e-9) << c.drive;
    // This holds at drive 0 too, so the black light must have the same chromaticity as the white.
    EXPECT_NEAR(chromaticity(grey).x, kSrgb.white.x, 1e-12);
  }
  EXPECT_NEAR(emitted(m, {0, 0, 0}).Y, 0.5, 1e-12);  // black is the panel's own light
}

TEST_F(DevicesTest, WithoutAFileTheDefaultDevicesExist) {
  Access access;
  const State& s = access.state();
  ASSERT_EQ(s.monitors.size(), 2u);
  EXPECT_EQ(s.monitors[0].serial, "12345678");
  EXPECT_EQ(s.monitors[0].product, "KV272W");
  EXPECT_TRUE(s.monitors[0].supported.mode);
  EXPECT_FALSE(s.monitors[0].supported.fineContrast);
  // One default mode name carries a control byte, so code that reads names meets one without a
  // special setup.
  EXPECT_NE(s.monitors[0].modeNames.at(3).find('\x01'), std::string::npos);
  EXPECT_EQ(s.monitors[1].product.rfind("KT", 0), 0u);
  EXPECT_TRUE(s.monitors[1].supported.fineContrast);
  EXPECT_FALSE(s.monitors[1].supported.mode);
  ASSERT_EQ(s.screens.size(), 3u);
  EXPECT_TRUE(s.screens[2].monitorSerial.empty());
  ASSERT_EQ(s.sensors.size(), 1u);
  // Looking at the state must not create the file; it appears with the first change.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(DevicesTest, AChangeIsWrittenBackWholeAndReadAgain) {
  setGains(1000, 900, 800);
  ASSERT_TRUE(fs::exists(file()));
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename(), "devices.json");  // no temporary file stays behind
  }
  const std::string written = read(file());
  EXPECT_EQ(written, VlmDevicesDescription());
  // Reset drops the state in memory and reads the file again, so the checks below see what was
  // really written, not what was still held.
  ASSERT_EQ(VlmDevicesReset(), 0);
  EXPECT_EQ(VlmDevicesDescription(), written);
  EXPECT_EQ(monitorState("12345678", "KV272W")->gains, (std::array<uint32_t, 3>{1000, 900, 800}));
  EXPECT_EQ(descriptionPath(), file());
}

TEST_F(DevicesTest, TheFileNamedByTheEnvironmentWins) {
  const std::string other = root_ + "/elsewhere.json";
  // Only the serial and product are given, so the gains of 1000 checked below are defaults.
  write(other, R"({"monitors":[{"serial":"1","product":"KW1"}]})");
  setenv("VELMORA_DEVICES", other.c_str(), 1);
  ASSERT_EQ(monitorState("1", "KW1")->gains, (std::array<uint32_t, 3>{1000, 1000, 1000}));
  setGains(10, 20, 30);
  // No reset follows: the next call has to notice by itself that the path has changed. The gains
  // set before went to the file that was named at that time.
  unsetenv("VELMORA_DEVICES");
  // A new path is a new device set: back on R/devices.json, which does not exist.
  EXPECT_FALSE(monitorState("1", "KW1"));
  // The text is written without spaces and with its members in alphabetical order, which is why
  // blue comes first here.
  EXPECT_NE(read(other).find(R"("gains":{"blue":30,"green":20,"red":10})"), std::string::npos);
}

// Each text breaks one rule, and the message must name the place. Among them: a serial of nine
// characters, a gain of 1001 above the default maximum of 1000, a gain range with equal ends, a
// mode key with a leading zero, a mode without a name in modeNames, a tone table that falls from
// 0.5 to 0.4 at index 2, a monitor listed twice (reported at the second one) and a screen naming a
// monitor that does not exist.
TEST_F(DevicesTest, ADamagedOrForeignFileRunsTheDefaultsAndStaysUntouched) {
  struct Case {
    const char* text;
    const char* error;  // part of the message
  } cases[] = {
      {"{\"monitors\": [", "not JSON"},
      {"{}", "no \"monitors\" array"},
      {"[1, 2]", "no \"monitors\" array"},
      {R"({"monitors": {}})", "no \"monitors\" array"},
      {R"({"monitors": [], "printers": []})", "printers: unknown member"},
      {R"({"monitors": [{"serial": "123456789", "product": "KV1"}]})", "monitors[0].serial"},
      {R"({"monitors": [{"product": "KV1"}]})", "monitors[0].serial: required"},
      {R"({"monitors": [{"serial": "1", "product": "Unknown"}]})", "monitors[0].product"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "gains": {"red": 1001}}]})",
       "monitors[0].gains.red"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "gainRange": {"min": 5, "max": 5}}]})",
       "monitors[0].gainRange"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "modeNames": {"01": "x"}}]})",
       "monitors[0].modeNames.01"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "mode": 7, "modeNames": {"1": "x"}}]})",
       "monitors[0].mode"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "primaries": {"red": {"x": 0.2, "y": 0.2},
          "green": {"x": 0.3, "y": 0.3}, "blue": {"x": 0.4, "y": 0.4}}}]})",
       "monitors[0].primaries"},
      {R"({"monitors": [{"serial": "1", "product": "KV1", "toneCurve": {"table": [0, 0.5, 0.4]}}]})",
       "monitors[0].toneCurve.table[2]"},
      {R"({"monitors": [{"serial": "1", "product": "KV1"}, {"serial": "1", "product": "KV1"}]})",
       "monitors[1]"},
      {R"({"monitors": [], "screens": [{"name": "S", "monitor": {"serial": "1", "product": "KV1"}}]})",
       "screens[0].monitor"},
      {R"({"monitors": [], "sensors": [{"kind": 3}]})", "sensors[0].deviceId"},
  };
  for (const Case& c : cases) {
    write(file(), c.text);
    EXPECT_EQ(VlmDevicesReset(), 1) << c.text;
    EXPECT_NE(std::string(VlmDevicesLoadError()).find(c.error), std::string::npos)
        << VlmDevicesLoadError();
    // The default monitor answers, so a refused file leaves working devices rather than none.
    EXPECT_TRUE(monitorState("12345678", "KV272W")) << c.text;
    // The change applies to the defaults in memory. Writing it back would destroy the text
    // somebody may still want to repair, so the file must keep its content exactly.
    setGains(1, 2, 3);
    EXPECT_EQ(read(file()), c.text);
  }
  // A directory in the file's place can be neither read nor replaced like a file, and it counts as
  // damaged too.
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(VlmDevicesReset(), 1);
  EXPECT_TRUE(monitorState("12345678", "KV272W"));
}

// A FIFO would hang the first call and /dev/zero fill the memory: both, and a file past the
// limit, count as a damaged file. The defaults run in memory and the file stays in place.
TEST_F(DevicesTest, SpecialOrOversizedFilesCountAsDamaged) {
  for (const vlm::testing::SpecialFile kind : vlm::testing::kSpecialFiles) {
    vlm::testing::placeSpecialFile(file(), kind);
    // The reset, a read and a change all run under the time limit, since any of them could open
    // the file and block.
    vlm::testing::finishesQuickly(vlm::testing::describe(kind), [&] {
      EXPECT_EQ(VlmDevicesReset(), 1);
      EXPECT_TRUE(monitorState("12345678", "KV272W"));
      setGains(1, 2, 3);
    });
    // symlink_status looks at the entry itself without following a link. A regular file here would
    // mean that setGains had replaced the special one.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file())));
  }
  fs::remove(file());
  // The text is valid JSON followed by 9 MiB of spaces, so its size is the one reason to refuse
  // it. The message is the same as for a file that is not regular.
  const std::string padded = R"({"monitors":[]})" + std::string(9 << 20, ' ');
  write(file(), padded);
  EXPECT_EQ(VlmDevicesReset(), 1);
  EXPECT_NE(std::string(VlmDevicesLoadError()).find("no regular file"), std::string::npos);
  EXPECT_EQ(fs::file_size(file()), padded.size());
}

// A failed read is not final: the next reset tries the file again, and a success also empties the
// error message.
TEST_F(DevicesTest, ARepairedFileIsReadOnReset) {
  write(file(), "garbage");
  ASSERT_EQ(VlmDevicesReset(), 1);
  write(file(), R"({"monitors":[{"serial":"7","product":"KV7"}]})");
  EXPECT_EQ(VlmDevicesReset(), 0);
  EXPECT_STREQ(VlmDevicesLoadError(), "");
  EXPECT_TRUE(monitorState("7", "KV7"));
}

TEST_F(DevicesTest, ALoadedTextRunsInMemoryUntilReset) {
  // Both a bad text and a null pointer return 1 and leave the current devices in place.
  EXPECT_EQ(VlmDevicesLoad("{\"monitors\": 5}"), 1);
  EXPECT_EQ(VlmDevicesLoad(nullptr), 1);
  EXPECT_TRUE(monitorState("12345678", "KV272W"));  // unchanged by a refused text
  ASSERT_EQ(VlmDevicesLoad(
                R"({"monitors":[{"serial":"9","product":"KT9","gainRange":{"min":0,"max":255}}]})"),
            0);
  const std::optional<Monitor> m = monitorState("9", "KT9");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->gains, (std::array<uint32_t, 3>{255, 255, 255}));  // a new range starts at full
  EXPECT_FALSE(monitorState("12345678", "KV272W"));
  setGains(1, 2, 3);
  // A loaded text belongs to no file, so a change stays in memory and the path is empty. The reset
  // then returns to the root's file, which is still absent, and with it to the defaults.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(descriptionPath(), "");
  ASSERT_EQ(VlmDevicesReset(), 0);
  EXPECT_TRUE(monitorState("12345678", "KV272W"));
}

TEST_F(DevicesTest, DescriptionsReadBackEqual) {
  const char* texts[] = {
      // The members of sensors and drift; the checks below read the last text.
      R"({"monitors":[{"serial":"1","product":"KV1","drift":{"red":0.9,"green":1.0,"blue":0.8}}],
          "sensors":[{"deviceId":"S","kind":40,"swing":true,"monitor":{"serial":"1","product":"KV1"},
          "noise":0.002,"measureResult":-2147483616,
          "failCorrections":[{"product":"KV1","panelRevision":2}]}]})",
      R"({"monitors":[{"serial":"1","product":"KV1","modeNames":{"0":"A\u0001B","7":"C"},"mode":7,
          "toneCurve":{"table":[0,0.25,1]},"systemChromaticity":{"red":{"x":0.6,"y":0.3},
          "green":{"x":0.3,"y":0.6},"blue":{"x":0.15,"y":0.06},"white":{"x":0.31,"y":0.33}},
          "sensorRect":{"x":1,"y":2,"width":3,"height":4},"selfCorrection":{"resultGains":
          {"red":0.9,"green":0.8,"blue":0.7},"busyPolls":4},"connected":false}],
          "screens":[{"name":"A","monitor":{"serial":"1","product":"KV1"},"profile":"/p.icc"},
          {"name":"B","edid":false,"mirroring":true}],"sensors":[{"deviceId":"X","kind":304,"hid":true}]})",
  };
  // The given text leaves members out, so it cannot be compared with the description directly. Its
  // first description is loaded in turn, and the second must match it byte for byte: a member lost
  // or altered on the way would show as a difference.
  for (const char* text : texts) {
    ASSERT_EQ(VlmDevicesLoad(text), 0) << VlmDevicesLoadError();
    const std::string first = VlmDevicesDescription();
    ASSERT_EQ(VlmDevicesLoad(first.c_str()), 0) << VlmDevicesLoadError();
    EXPECT_EQ(VlmDevicesDescription(), first);
  }
  const Monitor m = monitorState("1", "KV1").value();
  // The literal is split because a hex escape takes every hex digit that follows: "\x01B" would be
  // the single byte 0x1B.
  EXPECT_EQ(m.modeNames.at(0),
            "A\x01"
            "B");
  EXPECT_FALSE(m.connected);
  ASSERT_TRUE(m.systemChromaticity);
  EXPECT_DOUBLE_EQ(m.systemChromaticity->white.x, 0.31);
  // The default state itself reads back equal.
  ASSERT_EQ(VlmDevicesReset(), 0);
  const std::string defaults = VlmDevicesDescription();
  ASSERT_EQ(VlmDevicesLoad(defaults.c_str()), 0) << VlmDevicesLoadError();
  EXPECT_EQ(VlmDevicesDescription(), defaults);
}

TEST_F(DevicesTest, JournalKeepsCallsInOrder) {
  {
    // The block ends this Access before the journal is read from outside.
    Access access;
    access.enter("TarnFind", "4");
    access.enter("TarnGetSerialProduct", "0");
    access.enter("ScvFindScreens", "");
  }
  // Each call is one line of name and arguments; with empty arguments the space after the name is
  // dropped as well.
  EXPECT_STREQ(VlmDevicesJournal(), "TarnFind 4\nTarnGetSerialProduct 0\nScvFindScreens\n");
  EXPECT_EQ(journal().size(), 3u);
  VlmDevicesClearJournal();
  EXPECT_STREQ(VlmDevicesJournal(), "");
}

TEST_F(DevicesTest, FailureInjectionHitsTheNthCallOnly) {
  struct Rule {
    const char* function;
    int32_t code, nth;
  };
  // nth counts from 1, and rules for one function at different calls stand side by side, as with
  // calls 2 and 4. An nth of 0 takes back the rules of that function and leaves the others, while
  // a null function takes back all of them. An injected code of 0 is an answer of its own,
  // distinct from no answer, which is why the answers are optional.
  struct Case {
    std::vector<Rule> rules;
    std::vector<std::optional<int32_t>> answers;  // of five calls of "A"
  } cases[] = {
      {{{"A", -7, 1}}, {-7, {}, {}, {}, {}}},
      {{{"A", -7, 3}}, {{}, {}, -7, {}, {}}},
      {{{"A", -7, 2}, {"A", 9, 4}}, {{}, -7, {}, 9, {}}},
      {{{"A", 0, 2}}, {{}, 0, {}, {}, {}}},
      {{{"B", -7, 1}}, {{}, {}, {}, {}, {}}},
      {{{"A", -7, 2}, {"A", 0, 0}}, {{}, {}, {}, {}, {}}},
      {{{"A", -7, 2}, {"B", -7, 1}, {nullptr, 0, 0}}, {{}, {}, {}, {}, {}}},
      {{{"A", -7, 2}, {"B", 0, 0}}, {{}, -7, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    // Clears the rules and call counts of the case before; without it they would leak into this
    // one.
    VlmDevicesReset();
    for (const Rule& r : c.rules)
      VlmDevicesFailCall(r.function, r.code, r.nth);
    Access access;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      // Calls that no rule hits still count, so a rule for the third call answers after two empty
      // results.
      EXPECT_EQ(access.enter("A", ""), c.answers[i]) << "call " << i + 1;
    }
  }
}

TEST_F(DevicesTest, ResetClearsJournalRulesAndScreenUses) {
  VlmDevicesFailCall("A", 3, 1);
  {
    Access access;
    access.enter("X", "");
    // The count is set directly, standing in for a substitute that has two uses open.
    access.screenUses().open = 2;
  }
  EXPECT_EQ(VlmDevicesScreenUses(), 2);
  VlmDevicesReset();
  EXPECT_STREQ(VlmDevicesJournal(), "");
  EXPECT_EQ(VlmDevicesScreenUses(), 0);
  Access access;
  // This is the first call of "A" after the reset; had the rule survived, it would answer 3 here.
  EXPECT_FALSE(access.enter("A", ""));
}

}  // namespace
}  // namespace vlm::devices
