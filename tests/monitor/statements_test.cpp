// Recording, comparing and restoring monitor statements on the simulated monitors: the devices'
// journal shows which calls reached them, the log capture the lines, the recording clock the
// pauses after a mode change.
#include "monitor/statements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "bridge/logging.h"
#include "platform/libScrava2_x64.h"
#include "platform/libTarnis_x64.h"
#include "substitutes/devices/devices.h"
#include "support/command_fixture.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

// A monitor description with the members these tests vary.
std::string monitorJson(const std::string& serial, const std::string& product,
                        const std::string& supported, const std::string& more = "") {
  // The serial and product are put in quotes here, while supported and more go in as raw JSON. The
  // last argument is a list of members without a leading comma, because the comma is added only
  // when there is something to add.
  return R"({"serial":")" + serial + R"(","product":")" + product + R"(","supported":)" +
         supported + (more.empty() ? "" : "," + more) + "}";
}

// The present mode is 3, whose name ends in the character U+0001. In a raw string the escape is
// resolved by the JSON parser, not by the C++ compiler.
constexpr const char* kModes =
    R"("mode":3,"modeNames":{"0":"Custom","1":"sRGB","2":"Photo","3":"PrintMatch\u0001"})";
constexpr const char* kFineContrast =
    R"("fineContrast":2,"fineContrastNames":{"0":"Custom","1":"sRGB","2":"Paper"})";
constexpr const char* kWithModes = R"({"flavor":true,"mode":true})";
// Mode support is left out, which sends the code down the fine contrast path.
constexpr const char* kWithFineContrast = R"({"flavor":true,"fineContrast":true})";

// The list of statements outlives a single test, so the fixture empties it both before and after,
// together with the simulated devices.
class StatementsTest : public ::testing::Test {
 public:
  // Public because the change functions of the restore test reach it through a StatementsTest
  // reference, and a derived test class may not use protected members that way.
  std::string profile(const char* name) const { return (colorFolder_ / name).string(); }

 protected:
  // One test also calls this directly between its cases, so it must work any number of times on
  // the same object. It then puts back profile files that a case has removed.
  void SetUp() override {
    monitorStatements().replace({});
    ASSERT_EQ(VlmDevicesReset(), 0);
    colorFolder_ = fs::path(root_.path()) / "Windows/System32/spool/drivers/color";
    fs::create_directories(colorFolder_);
    // The content is no real profile: the tests here compare paths and the presence of the file,
    // not what is in it.
    for (const char* name : {"Paper.icc", "Other.icc"})
      std::ofstream(colorFolder_ / name) << "x";
  }
  void TearDown() override {
    monitorStatements().replace({});
    VlmDevicesReset();
  }

  // Loads monitors (each on its own screen, with the given profiles) and clears the journal.
  void load(const std::vector<std::string>& monitors, const std::vector<std::string>& profiles) {
    std::string text = R"({"monitors":[)";
    for (size_t i = 0; i < monitors.size(); ++i)
      text += (i ? "," : "") + monitors[i];
    text += R"(],"screens":[)";
    // Monitor number i gets the screen DISPLAY(i+1). Its serial and product are parsed back out of
    // its own text, so the two lists cannot disagree. A missing or empty profile becomes null.
    for (size_t i = 0; i < monitors.size(); ++i) {
      const Value monitor = json(monitors[i]);
      text += (i ? "," : "") + std::string(R"({"name":"DISPLAY)") + std::to_string(i + 1) +
              R"(","monitor":{"serial":")" + monitor.get("serial").asText() + R"(","product":")" +
              monitor.get("product").asText() + R"("},"profile":)" +
              (i < profiles.size() && !profiles[i].empty() ? "\"" + profiles[i] + "\"" : "null") +
              "}";
    }
    text += "]}";
    // A failed assertion leaves only this helper, not the calling test, so the message includes
    // the text that was refused.
    ASSERT_EQ(VlmDevicesLoad(text.c_str()), 0) << VlmDevicesLoadError() << " in " << text;
    VlmDevicesClearJournal();
  }
  // The journal lines that start with one of the prefixes.
  static std::vector<std::string> calls(const std::vector<std::string>& prefixes) {
    std::vector<std::string> result;
    for (const std::string& line : devices::journal()) {
      for (const std::string& prefix : prefixes) {
        // Searching backwards from position 0 can match only at the start of the line. The break
        // keeps a line that fits two prefixes from being listed twice.
        if (line.rfind(prefix, 0) == 0) {
          result.push_back(line);
          break;
        }
      }
    }
    return result;
  }
  static std::string screenProfile(const std::string& serial, const std::string& product) {
    // Takes and releases the screen list itself, so the use count is back where it was. These
    // calls go into the journal too, so tests must check the journal before calling this.
    ScvFindScreens();
    ScvScreenHandle screen = ScvGetScreenForMonitor(serial.c_str(), product.c_str());
    char buffer[kScvProfilePathSize] = {};
    // Passes the size of the buffer in. The path is copied into the returned string, so nothing
    // refers to the local buffer afterwards.
    uint32_t length = sizeof buffer;
    const bool found = screen && ScvGetScreenProfile(screen, buffer, &length);
    ScvReleaseScreens();
    return found ? buffer : "";
  }
  static void associate(const std::string& serial, const std::string& product,
                        const std::string& path) {
    // Changes the profile through the same calls the journal records, so a test that looks at the
    // journal afterwards has to clear it first.
    ScvFindScreens();
    ScvScreenHandle screen = ScvGetScreenForMonitor(serial.c_str(), product.c_str());
    ASSERT_TRUE(screen && ScvSetScreenProfile(screen, path.c_str()));
    ScvReleaseScreens();
  }

  // Each helper uses the one HTTP method its command accepts: post to save, get to compare and put
  // to restore. The leading colons pick the exported function from the global namespace.
  static Value save() { return runCommand(::MonitorStatements_Save, methodInfo("post")).value(); }
  static Value compare() { return runCommand(::MonitorStatements, methodInfo("get")).value(); }
  static Value restore() {
    return runCommand(::MonitorStatements_Restore, methodInfo("put")).value();
  }

  testing::TempDataRoot root_;
  fs::path colorFolder_;
};

TEST(ModelSeriesTest, Rule) {
  struct Case {
    const char* product;
    bool flavor;
    bool accepted;
  };
  // With flavor, the start of the name decides, so "KV" alone is enough, while lower case or "KX"
  // is not. Without flavor, the whole name must be KV481: one more character at either end rejects
  // it.
  const Case cases[] = {
      {"KV272W", true, true},   {"XKW100", true, true},   {"AKT", true, true},
      {"KV", true, true},       {"kv272w", true, false},  {"KX100", true, false},
      {"", true, false},        {"KV481", false, true},   {"KV4810", false, false},
      {"XKV481", false, false}, {"KV272W", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qualifiesModelSeries(c.product, c.flavor), c.accepted)
        << c.product << (c.flavor ? " with" : " without") << " flavor";
  }
}

TEST_F(StatementsTest, NoQualifyingMonitorGivesEmptyAnswers) {
  // The monitor has flavor and a readable mode, so its product name is the one thing that keeps it
  // out.
  load({monitorJson("1", "ZZ100", kWithModes, kModes)}, {});
  EXPECT_EQ(save(), json(R"({"numberOfDetected":0,"result":true})"));
  // An empty list is answered as null, not as an empty array.
  EXPECT_EQ(compare(), json(R"({"result":true,"statements":null})"));
  EXPECT_EQ(restore(), json(R"({"result":true})"));
  EXPECT_EQ(calls({"TarnSet", "ScvSet"}), std::vector<std::string>{});
}

TEST_F(StatementsTest, SaveKeepsQualifyingReadableMonitors) {
  const std::string noFlavorModes = R"({"mode":true})";
  struct Case {
    const char* name;
    std::vector<std::string> monitors;
    std::vector<std::string> recorded;  // products, in enumeration order
  };
  // In the last group KV1 supports neither mode nor fine contrast, and KV2 has a mode but no names
  // for it. Both are dropped without making the result false.
  const Case cases[] = {
      {"model series with flavor",
       {monitorJson("1", "KV272W", kWithModes, kModes),
        monitorJson("2", "XKW100", kWithModes, kModes),
        monitorJson("3", "KX100", kWithModes, kModes),
        monitorJson("4", "AKT1", kWithModes, kModes)},
       {"KV272W", "XKW100", "AKT1"}},
      {"without flavor only the exact name",
       {monitorJson("1", "KV481", noFlavorModes, kModes),
        monitorJson("2", "KV4810", noFlavorModes, kModes),
        monitorJson("3", "KV272W", noFlavorModes, kModes)},
       {"KV481"}},
      {"unreadable monitors are left out",
       {monitorJson("1", "KV1", R"({"flavor":true})"),
        monitorJson("2", "KV2", kWithModes, R"("mode":7)"),
        monitorJson("3", "KT3", kWithFineContrast, kFineContrast)},
       {"KT3"}},
  };
  for (const Case& c : cases) {
    load(c.monitors, {});
    const Value answer = save();
    // Counts the recorded monitors, not the connected ones: the first case has four connected and
    // answers 3.
    EXPECT_EQ(answer.get("numberOfDetected"), Value(int64_t(c.recorded.size()))) << c.name;
    EXPECT_EQ(answer.get("result"), Value(true)) << c.name;
    std::vector<std::string> recorded;
    for (const MonitorStatement& s : monitorStatements().snapshot())
      recorded.push_back(s.monitor.product);
    EXPECT_EQ(recorded, c.recorded) << c.name;
  }
}

TEST_F(StatementsTest, SaveReplacesTheOldList) {
  load({monitorJson("1", "KV272W", kWithModes, kModes)}, {});
  save();
  // Makes sure there is something to replace; otherwise the empty list at the end would prove
  // nothing.
  ASSERT_EQ(monitorStatements().snapshot().size(), 1u);
  load({}, {});
  // A save that finds no monitor still replaces the list, so statements of monitors no longer
  // connected do not linger.
  EXPECT_EQ(save(), json(R"({"numberOfDetected":0,"result":true})"));
  EXPECT_TRUE(monitorStatements().snapshot().empty());
}

TEST_F(StatementsTest, SaveCallsLogAndAnswer) {
  // The second monitor gets no profile, which covers the empty path in the same run.
  load({monitorJson("12345678", "KV272W", kWithModes, kModes),
        monitorJson("23456789", "KT271W", kWithFineContrast, kFineContrast)},
       {profile("Paper.icc")});
  testing::LogCapture log;
  EXPECT_EQ(save(), json(R"({"numberOfDetected":2,"result":true})"));

  // Pins the whole conversation in order. Mode support is asked twice for each monitor, once for
  // the mode and once for its name. The screen list is taken and released per monitor, and the
  // walk ends with the first index that has no monitor, here 2.
  const std::vector<std::string> journal = {
      "TarnFind 4",
      "TarnGetSerialProduct 0",
      "TarnSupportedFlavor 12345678 KV272W",
      "TarnSupportedMode 12345678 KV272W",
      "TarnGetMode 12345678 KV272W",
      "TarnSupportedMode 12345678 KV272W",
      "TarnGetModeName 12345678 KV272W 3 40",
      "ScvFindScreens",
      "ScvGetScreenForMonitor 12345678 KV272W",
      "ScvGetScreenProfile DISPLAY1 640",
      "ScvReleaseScreens",
      "TarnGetSerialProduct 1",
      "TarnSupportedFlavor 23456789 KT271W",
      "TarnSupportedMode 23456789 KT271W",
      "TarnSupportedFineContrast 23456789 KT271W",
      "TarnGetFineContrast 23456789 KT271W",
      "TarnSupportedMode 23456789 KT271W",
      "TarnGetFineContrastName 23456789 KT271W 2 40",
      "ScvFindScreens",
      "ScvGetScreenForMonitor 23456789 KT271W",
      "ScvGetScreenProfile DISPLAY2 640",
      "ScvReleaseScreens",
      "TarnGetSerialProduct 2",
  };
  // The complete journal is compared, so one extra or missing device call fails the test.
  EXPECT_EQ(devices::journal(), journal);
  EXPECT_EQ(VlmDevicesScreenUses(), 0);

  // The END line appears only where a path was found, so the second monitor closes with its START
  // line.
  const std::vector<std::string> lines = {
      "START  saveVlmMonitor",
      "START  checkSupported[ KV272W : 12345678 ]",
      "    - SupportedFlavor -",
      "START  getColorMode[ KV272W : 12345678 ]",
      "    - SupportedMode -",
      "START  getIccProfilePath[ KV272W : 12345678 ]",
      "END    getIccProfilePath[ " + profile("Paper.icc") + " ]",
      "START  checkSupported[ KT271W : 23456789 ]",
      "    - SupportedFlavor -",
      "START  getColorMode[ KT271W : 23456789 ]",
      "    - Non SupportedMode -",
      "        - SupportedFineContrast -",
      "START  getIccProfilePath[ KT271W : 23456789 ]",
  };
  EXPECT_EQ(log.texts(), lines);
  for (const auto& line : log.lines())
    EXPECT_EQ(line.first, VlmLogger::kInfoLevel) << line.second;

  // The registered sign of the mode name arrives as UTF-8.
  Value expected = json(R"({"result":true,"statements":[
      {"colorMode":3,"colorModeName":"PrintMatch\u00ae","iccProfilePath":"","product":"KV272W",
       "serial":"12345678","willberestore":false},
      {"colorMode":2,"colorModeName":"Paper","iccProfilePath":"","product":"KT271W",
       "serial":"23456789","willberestore":false}]})");
  // Filled in afterwards because the path depends on the temporary root of this run.
  expected["statements"][0]["iccProfilePath"] = profile("Paper.icc");
  // Comes after the journal and log checks, since comparing talks to the devices and would add to
  // both.
  EXPECT_EQ(compare(), expected);
  // The stored name already holds the two UTF-8 bytes of U+00AE, where the monitor gave U+0001, so
  // the conversion happens on saving and not in the answer.
  EXPECT_EQ(monitorStatements().snapshot().at(0).colorModeName, "PrintMatch\xC2\xAE");
}

TEST_F(StatementsTest, GetColorModeReadsModeOrFineContrast) {
  struct Case {
    const char* name;
    std::string monitor;
    const char* failing;  // the call made to fail, or null
    std::optional<uint32_t> mode;
    std::vector<std::string> log;
  };
  // A failed mode reading leaves no trace in the log, while a failed fine contrast reading writes
  // a line of its own. The spelling in that line is the text really logged and has to match
  // exactly.
  const Case cases[] = {
      {"mode",
       monitorJson("1", "KV1", kWithModes, kModes),
       nullptr,
       3u,
       {"START  getColorMode[ KV1 : 1 ]", "    - SupportedMode -"}},
      {"mode fails silently",
       monitorJson("1", "KV1", kWithModes, kModes),
       "TarnGetMode",
       std::nullopt,
       {"START  getColorMode[ KV1 : 1 ]", "    - SupportedMode -"}},
      {"fine contrast",
       monitorJson("1", "KV1", kWithFineContrast, kFineContrast),
       nullptr,
       2u,
       {"START  getColorMode[ KV1 : 1 ]", "    - Non SupportedMode -",
        "        - SupportedFineContrast -"}},
      {"fine contrast fails",
       monitorJson("1", "KV1", kWithFineContrast, kFineContrast),
       "TarnGetFineContrast",
       std::nullopt,
       {"START  getColorMode[ KV1 : 1 ]", "    - Non SupportedMode -",
        "        - SupportedFineContrast -", "          GetFineContras Error"}},
      {"neither",
       monitorJson("1", "KV1", R"({"flavor":true})"),
       nullptr,
       std::nullopt,
       {"START  getColorMode[ KV1 : 1 ]", "    - Non SupportedMode -"}},
  };
  for (const Case& c : cases) {
    load({c.monitor}, {});
    // Armed after loading and set for the first call, so it hits the reading made by getColorMode.
    if (c.failing) VlmDevicesFailCall(c.failing, kVlmNotConnected, 1);
    // Starts after the load, so the lines compared below come from this one call.
    testing::LogCapture log;
    EXPECT_EQ(getColorMode(MonitorId{.serial = "1", .product = "KV1"}), c.mode) << c.name;
    EXPECT_EQ(log.texts(), c.log) << c.name;
  }
}

TEST_F(StatementsTest, CompareReportsThePresentMode) {
  const std::string monitor = monitorJson("1", "KV1", kWithModes, kModes);
  // A bare list of members without braces, so that each case can append what it expects to follow.
  const std::string recorded =
      R"("colorMode":3,"colorModeName":"PrintMatch\u00ae","iccProfilePath":"","product":"KV1","serial":"1")";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  // An unreadable name makes the result false but still reports the new mode and the need to
  // restore. An unreadable mode leaves out both members, since nothing can be said about a
  // difference.
  const Case cases[] = {
      {"unchanged", [] {},
       R"({"result":true,"statements":[{)" + recorded + R"(,"willberestore":false}]})"},
      {"changed", [] { TarnSetMode("1", "KV1", 2); },
       R"({"result":true,"statements":[{)" + recorded +
           R"(,"currentColorMode":{"colorMode":2,"colorModeName":"Photo"},"willberestore":true}]})"},
      {"changed, name unreadable",
       [] {
         TarnSetMode("1", "KV1", 2);
         VlmDevicesFailCall("TarnGetModeName", kVlmNotConnected, 1);
       },
       R"({"result":false,"statements":[{)" + recorded +
           R"(,"currentColorMode":{"colorMode":2},"willberestore":true}]})"},
      {"mode unreadable", [] { VlmDevicesFailCall("TarnGetMode", kVlmNotConnected, 1); },
       R"({"result":false,"statements":[{)" + recorded + "}]}"},
  };
  for (const Case& c : cases) {
    load({monitor}, {});
    save();
    // The change has to follow the save: a failure armed earlier would hit the saving and leave
    // nothing to compare.
    c.change();
    EXPECT_EQ(compare(), json(c.expected)) << c.name;
  }
}

TEST_F(StatementsTest, RestorePutsBackWhatDiffers) {
  const std::string modes = monitorJson("1", "KV1", kWithModes, kModes);
  const std::string fine = monitorJson("2", "KT2", kWithFineContrast, kFineContrast);
  // One difference between the saved and the present state, with the calls that must put it right
  // and the state that remains.
  struct Case {
    const char* name;
    std::string monitor;
    bool withProfile;
    std::function<void(const StatementsTest&)> change;
    bool result;
    std::vector<std::string> sets;  // TarnSet* and ScvSetScreenProfile calls, in order
    // Holds 500 when a mode was set successfully and stays empty when nothing was set or the
    // monitor refused.
    std::vector<uint32_t> pauses;
    uint32_t modeAfter;
    std::string profileAfter;  // the associated file in the colour folder, or empty
  };
  const std::string paper = "ScvSetScreenProfile DISPLAY1 " + profile("Paper.icc");
  // The mode decides whether anything is restored: a monitor whose mode is unchanged keeps its new
  // profile. Where the mode differs, the mode is set first and the profile after it.
  const Case cases[] = {
      {"mode and profile changed",
       modes,
       true,
       [](const StatementsTest& t) {
         TarnSetMode("1", "KV1", 1);
         associate("1", "KV1", t.profile("Other.icc"));
       },
       true,
       {"TarnSetMode 1 KV1 3", paper},
       {500},
       3,
       "Paper.icc"},
      {"mode unchanged: profile left alone",
       modes,
       true,
       [](const StatementsTest& t) { associate("1", "KV1", t.profile("Other.icc")); },
       true,
       {},
       {},
       3,
       "Other.icc"},
      {"fine contrast",
       fine,
       true,
       [](const StatementsTest&) { TarnSetFineContrast("2", "KT2", 0); },
       true,
       {"TarnSetFineContrast 2 KT2 2", paper},
       {500},
       2,
       "Paper.icc"},
      {"no profile recorded",
       modes,
       false,
       [](const StatementsTest&) { TarnSetMode("1", "KV1", 1); },
       true,
       {"TarnSetMode 1 KV1 3"},
       {500},
       3,
       ""},
      {"set refused: no pause, profile still restored",
       modes,
       true,
       [](const StatementsTest&) {
         // This call succeeds because the failure is armed after it. The refused call is the one
         // made while restoring, and it still shows in the journal.
         TarnSetMode("1", "KV1", 1);
         VlmDevicesFailCall("TarnSetMode", kVlmNotConnected, 1);
       },
       false,
       {"TarnSetMode 1 KV1 3", paper},
       {},
       1,
       "Paper.icc"},
      {"profile gone",
       modes,
       true,
       [](const StatementsTest& t) {
         TarnSetMode("1", "KV1", 1);
         // The association is still attempted and refused, which makes the result false. The
         // screen keeps naming the removed file because its association was never changed.
         fs::remove(t.profile("Paper.icc"));
       },
       false,
       {"TarnSetMode 1 KV1 3", paper},
       {500},
       3,
       "Paper.icc"},
      {"monitor unreadable",
       modes,
       true,
       [](const StatementsTest&) {
         TarnSetMode("1", "KV1", 1);
         // Without a present mode there is nothing to compare, so no set call is made and the
         // monitor stays at mode 1.
         VlmDevicesFailCall("TarnGetMode", kVlmNotConnected, 1);
       },
       false,
       {},
       {},
       1,
       "Paper.icc"},
  };
  for (const Case& c : cases) {
    // Gives each case a fresh list, fresh devices and both profile files, one of which an earlier
    // case deletes.
    SetUp();
    load({c.monitor}, {c.withProfile ? profile("Paper.icc") : ""});
    save();
    c.change(*this);
    // Drops the calls made by save and by the change, so that the sets below are those of the
    // restore alone.
    VlmDevicesClearJournal();
    testing::RecordingClock clock;
    EXPECT_EQ(restore(), json(c.result ? R"({"result":true})" : R"({"result":false})")) << c.name;
    EXPECT_EQ(calls({"TarnSet", "ScvSetScreenProfile"}), c.sets) << c.name;
    EXPECT_EQ(clock.pauses(), c.pauses) << c.name;
    const auto state = json(c.monitor);
    const auto monitor =
        devices::monitorState(state.get("serial").asText(), state.get("product").asText());
    ASSERT_TRUE(monitor) << c.name;
    // Looks at the setting the monitor really supports, because the table has one column for both
    // kinds.
    EXPECT_EQ(monitor->supported.mode ? monitor->mode : monitor->fineContrast, c.modeAfter)
        << c.name;
    // Read after the journal was compared, since this lookup adds calls of its own.
    const std::string shown =
        screenProfile(state.get("serial").asText(), state.get("product").asText());
    EXPECT_EQ(shown, c.profileAfter.empty() ? "" : profile(c.profileAfter.c_str())) << c.name;
    EXPECT_EQ(VlmDevicesScreenUses(), 0) << c.name;
  }
}

TEST_F(StatementsTest, RestoreLogsAndMayBeRepeated) {
  load({monitorJson("1", "KV1", kWithModes, kModes)}, {profile("Paper.icc")});
  save();
  // One clock spans both rounds, so the expected pauses add up to two entries of 500.
  testing::RecordingClock clock;
  for (int round = 0; round < 2; ++round) {
    // Moves the mode away from the recorded 3 again; without a difference the second round would
    // restore nothing.
    TarnSetMode("1", "KV1", 0);
    testing::LogCapture log;
    EXPECT_EQ(restore(), json(R"({"result":true})")) << round;
    const std::vector<std::string> lines = {
        "START  restoreVlmMonitor",
        "START  getColorMode[ KV1 : 1 ]",
        "    - SupportedMode -",
        "START  setColorMode[ KV1 : 1 : 3]",
        "    - SupportedMode -",
        "START  checkSupported[ KV1 : 1 : " + profile("Paper.icc") + " ]",
    };
    EXPECT_EQ(log.texts(), lines) << round;
  }
  EXPECT_EQ(clock.pauses(), (std::vector<uint32_t>{500, 500}));
  // Restoring does not use up the recorded statement, which is what makes the second round
  // possible.
  EXPECT_EQ(monitorStatements().snapshot().size(), 1u);
}

TEST_F(StatementsTest, CommandsAnswerOnlyTheirMethod) {
  struct Case {
    testing::ExportFunction command;
    const char* method;
  };
  const Case cases[] = {
      {::MonitorStatements_Save, "get"},
      {::MonitorStatements, "put"},
      {::MonitorStatements_Restore, "post"},
  };
  // A wrong method is answered with 405, even though a body is sent along.
  for (const Case& c : cases) {
    EXPECT_EQ(runCommand(c.command, methodInfo(c.method), "", "[1,2]").status, 405) << c.method;
  }
  // A body of any kind is ignored.
  load({}, {});
  // Neither the cut-off JSON in the parameters nor the plain text body disturbs the save, which
  // answers as it would for an empty request.
  EXPECT_EQ(runCommand(::MonitorStatements_Save, methodInfo("post"), "{\"x\":", "hello").value(),
            json(R"({"numberOfDetected":0,"result":true})"));
}

}  // namespace
}  // namespace vlm
