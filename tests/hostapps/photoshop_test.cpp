// The image-editor automation against a fake script host first on PATH: what reaches the script
// host (its arguments, exactly, hostile texts included), the starter that ran it, the exit-code
// mapping, the collected output, the retries and their pauses on the recording clock, the log
// lines, and the ceiling that ends a script that never ends.
#include "hostapps/photoshop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/fake_script_host.h"
#include "support/idle_process.h"
#include "support/recording_clock.h"
#include "support/temp_root.h"

namespace vlm {
namespace {

using namespace std::chrono_literals;
using testing::ExportFunction;
using testing::FakeScriptHost;
using testing::json;
using testing::methodInfo;
using testing::runCommand;
using Words = std::vector<std::string>;
using Calls = std::vector<Words>;

// The script in the staged plugin folder. Tests that run inside this process expect this path,
// whereas the end-to-end test expects the copy in its own data root.
const std::string kVbs =
    testing::stagedPluginsFolder() + "/com.orvane.vlm2.core/scripts/runPhotoshop.vbs";

// The script host's arguments for a script and its arguments.
Words hostArguments(const std::string& script, const Words& arguments) {
  // These three come first in each run: the option that silences the banner, the one script that
  // the host really executes, and the name of the image-editor script handed to it. A script's own
  // arguments therefore start at index 3.
  Words words = {"//nologo", kVbs, script};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// A test's own data root, fake script host and clock.
struct Scene {
  // Has to stay the first member: the fake host's initializer reads its path, and members are
  // built in the order of their declaration. Being first, it is also destroyed last, after the
  // host, the clock and the log capture.
  testing::TempDataRoot root;
  FakeScriptHost host{root.path()};
  testing::RecordingClock clock;
  testing::LogCapture log;
};

int32_t resultOf(const testing::CommandOutcome& outcome) {
  // Script failures travel in the result member, so the status is 200 for them too. The fallback
  // 12345 is no result the tests expect, so a missing member shows up as a failure.
  EXPECT_EQ(outcome.status, 200) << outcome.text;
  return outcome.value().get("result").asInt(12345);
}

// The body text of a JSON string.
std::string jsonText(const std::string& text) {
  // Lets the JSON library do the escaping, so quotes, backslashes and line breaks in a test text
  // arrive unchanged after parsing.
  Value value = text;
  return kestrajson::toText(value);
}

// ---- Pieces ----

TEST(ScriptResultTest, MapsTheScriptHostsExitCode) {
  // Exit code 1 becomes 3, while 0 and 2 keep their value. Other codes, the starter's own failure
  // code and -1 included, give kScriptFailure, so a code of 3 cannot be mistaken for the result 3.
  const struct {
    int exitCode;
    int32_t result;
  } cases[] = {{0, 0},
               {1, 3},
               {2, 2},
               {3, kScriptFailure},
               {5, kScriptFailure},
               {sys::kStarterFailureCode, kScriptFailure},
               {-1, kScriptFailure}};
  for (const auto& c : cases)
    EXPECT_EQ(scriptResultOf(c.exitCode), c.result) << c.exitCode;
  // As a signed number this is -2147483648, the lowest int32_t, far from the small results above.
  EXPECT_EQ(kScriptFailure, static_cast<int32_t>(0x80000000u));
}

TEST(StarterChoiceTest, Cases) {
  using Processes = std::vector<sys::ProcessEntry>;
  // The processes are made up, so the choice can be tested without starting any. The third member
  // of an entry is true for a 32-bit process.
  struct Case {
    const char* name;
    int32_t architecture;
    Processes processes;
    const char* starter;
  };
  // A 32-bit system settles the choice alone. Otherwise the first process whose name contains
  // "Photoshop" does, with case counting: with pid 10 as 64-bit and pid 11 as 32-bit, the 64-bit
  // starter is taken and the second entry is not considered. With no such process it is the 64-bit
  // starter.
  const Case cases[] = {
      {"no image editor", 64, {{10, "bash", true}}, kStarter64},
      {"a 64-bit one", 64, {{10, "Photoshop.exe", false}}, kStarter64},
      {"a 32-bit one", 64, {{10, "bash", false}, {11, "Photoshop.exe", true}}, kStarter32},
      {"a longer name", 64, {{10, "Adobe Photoshop 2024", true}}, kStarter32},
      {"the first one counts", 64, {{10, "Photoshop", false}, {11, "Photoshop", true}}, kStarter64},
      {"the first one counts, 32-bit",
       64,
       {{10, "Photoshop", true}, {11, "Photoshop", false}},
       kStarter32},
      {"case-sensitive", 64, {{10, "PHOTOSHOP.EXE", true}}, kStarter64},
      {"a 32-bit system", 32, {}, kStarter32},
      {"a 32-bit system with a 64-bit name", 32, {{10, "Photoshop", false}}, kStarter32},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(starterFor(c.architecture, c.processes), c.starter) << c.name;
}

TEST(ConvertibleTextTest, Cases) {
  // Convertible means non-empty, well-formed UTF-8 without a NUL. The fourth text joins sequences
  // of two, three and four bytes and ends at U+10FFFF, the highest code point; the rejected ones
  // break one rule each.
  const struct {
    std::string text;
    bool convertible;
  } cases[] = {
      {"", false},
      {"a", true},
      {"C:/Images/a.jpg", true},
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x96\xa8\xf4\x8f\xbf\xbf", true},
      {std::string("a\0b", 3), false},
      {"\xff", false},
      {"\x80", false},
      {"\xc3", false},
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x80\xaf", false},      // overlong '/'
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe6\x97", false},          // cut short
      {"ok\xe6\x97xx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convertibleText(c.text), c.convertible) << "[" << c.text << "]";
}

TEST(ScriptCommandLineTest, QuotesTheScriptHostsLineAsOneArgument) {
  std::string line;
  // The argument text is passed in with its quotes already in place; the function adds the folder,
  // the starter and the outer quoting.
  ASSERT_TRUE(scriptCommandLine("/p/scripts/", kStarter64, "VLMOpenPicture.jsx",
                                "\"C:/Images/a.jpg\"", line));
  // The starter gets two words: its own path and the complete line for the script host. As that
  // line is one argument, each quote inside it has to be escaped, or the starter would receive it
  // in pieces.
  EXPECT_EQ(line,
            "\"/p/scripts/Runvela_x64\" \"cscript //nologo \\\"/p/scripts/runPhotoshop.vbs\\\" "
            "\\\"VLMOpenPicture.jsx\\\" \\\"C:/Images/a.jpg\\\"\"");
  // An empty argument text leaves the line ending with its blank.
  ASSERT_TRUE(scriptCommandLine("/p/", kStarter32, "VLMGetPhotoshopSystemInfo.jsx", "", line));
  EXPECT_EQ(line,
            "\"/p/Runvela_x86\" \"cscript //nologo \\\"/p/runPhotoshop.vbs\\\" "
            "\\\"VLMGetPhotoshopSystemInfo.jsx\\\" \"");
  // A quotation mark in the folder would end the quoted path early, so no line is built at all.
  EXPECT_FALSE(scriptCommandLine("/p\"q/", kStarter64, "VLMOpenPicture.jsx", "", line));
}

// ---- Commands ----

TEST(PhotoshopColorSettingsTest, ChoosesTheSettingsByTheWholeCode) {
  // The code is taken bare or as a JSON string. It must match as a whole and in upper case, so
  // "jp" and "JPN" fall through to the European settings, as do an empty body and a JSON object.
  const struct {
    std::string body;
    const char* settings;
  } cases[] = {
      {"JP", "Japan General Purpose 2"},
      {"\"JP\"", "Japan General Purpose 2"},
      {"US", "North America General Purpose 2"},
      {"CA", "North America General Purpose 2"},
      {"MX", "North America General Purpose 2"},
      {"PR", "North America General Purpose 2"},
      {"jp", "Europe General Purpose 3"},
      {"JPN", "Europe General Purpose 3"},
      {"DE", "Europe General Purpose 3"},
      {"", "Europe General Purpose 3"},
      {"{\"code\":\"JP\"}", "Europe General Purpose 3"},
  };
  for (const auto& c : cases) {
    // A new scene for each row, so that the calls and log lines compared below belong to this row
    // alone.
    Scene scene;
    const auto outcome = runCommand(Photoshop_ColorSettings, methodInfo("PUT"), "", c.body);
    EXPECT_EQ(resultOf(outcome), 0) << c.body;
    EXPECT_EQ(scene.host.calls(), (Calls{hostArguments("VLMColorSettings.jsx", {c.settings})}))
        << c.body;
    EXPECT_TRUE(scene.log.contains(std::string("ConfigurePhotoshopColorSettings\tdescription:") +
                                   c.settings + "\tret:0"))
        << c.body;
  }
}

TEST(PhotoshopCommandsTest, ExitCodesBecomeResults) {
  const struct {
    int exitCode;
    int32_t result;
  } cases[] = {
      {0, 0}, {1, 3}, {2, 2}, {3, kScriptFailure}, {5, kScriptFailure}, {255, kScriptFailure}};
  for (const auto& c : cases) {
    Scene scene;
    // One code serves both commands below: the fake host goes on giving the last code of its list
    // when there are more runs than codes.
    scene.host.setExitCodes({c.exitCode});
    EXPECT_EQ(resultOf(runCommand(Photoshop_ColorSettings, methodInfo("PUT"), "", "JP")), c.result)
        << c.exitCode;
    EXPECT_EQ(resultOf(runCommand(Photoshop_LaunchPrintPlugIn, methodInfo("PUT"), "", "canonPPL")),
              c.result)
        << c.exitCode;
  }
}

TEST(PhotoshopCommandsTest, OnlyPutIsAnswered) {
  Scene scene;
  // The body "JP" would be accepted by the colour settings command, so the 405 is due to the
  // method and not to the body. The check after the loop shows that no script was run on the way
  // to it.
  for (const ExportFunction command :
       {Photoshop_ColorSettings, Photoshop_GetSystemInfo, Photoshop_LaunchPrintPlugIn,
        Photoshop_OpenImageFile, Photoshop_ProofSettings}) {
    EXPECT_EQ(runCommand(command, methodInfo("GET"), "", "JP").status, 405);
  }
  EXPECT_TRUE(scene.host.calls().empty());
}

TEST(PhotoshopProofSettingsTest, ArgumentsFlagsAndLogLine) {
  // The flags reach the script as the words "true" and "false". The JSON true, the string "true"
  // and the number 1 count as true; "yes" and a missing member count as false. A missing rendering
  // intent becomes 0, and a negative one is passed on as it is.
  const struct {
    std::string body;
    Words arguments;
    std::string logText;
  } cases[] = {
      {R"({"profileDescription":"Canon PRO-1000 Luster","blackPointCompensation":true,)"
       R"("blackInkSimulation":false,"renderingIntent":1})",
       {"Canon PRO-1000 Luster", "true", "false", "1"},
       "profileDescription:Canon PRO-1000 Luster\tblackPointCompensation:true\t"
       "blackInkSimulation:false\trenderingIntent:1"},
      {R"({"profileDescription":"P","blackPointCompensation":"true","blackInkSimulation":1,)"
       R"("renderingIntent":-3})",
       {"P", "true", "true", "-3"},
       "profileDescription:P\tblackPointCompensation:true\tblackInkSimulation:true\t"
       "renderingIntent:-3"},
      {R"({"profileDescription":"P","blackPointCompensation":"yes"})",
       {"P", "false", "false", "0"},
       "profileDescription:P\tblackPointCompensation:false\tblackInkSimulation:false\t"
       "renderingIntent:0"},
  };
  for (const auto& c : cases) {
    Scene scene;
    EXPECT_EQ(resultOf(runCommand(Photoshop_ProofSettings, methodInfo("PUT"), "", c.body)), 0);
    EXPECT_EQ(scene.host.calls(), (Calls{hostArguments("VLMProofSettings.jsx", c.arguments)}));
    // Compares the complete list of lines, so one attempt must log exactly once. The first word is
    // matched as the code writes it, spelling included.
    EXPECT_EQ(scene.log.texts(),
              (Words{"CongigurePhotoshopProofSettings\t" + c.logText + "\tret:0"}));
    // A first attempt that succeeds must not pause.
    EXPECT_TRUE(scene.clock.pauses().empty());
  }
}

TEST(PhotoshopProofSettingsTest, TheLogTextKeeps160BytesOfTheDescription) {
  Scene scene;
  // 300 bytes are well over the 160 that the log text keeps, so a cut made in the wrong place
  // would show: the script has to receive all 300.
  const std::string description(300, 'd');
  runCommand(Photoshop_ProofSettings, methodInfo("PUT"), "",
             "{\"profileDescription\":\"" + description + "\"}");
  ASSERT_EQ(scene.host.calls().size(), 1u);
  // Index 3 is the script's first argument, after the option, the host script and the script name.
  EXPECT_EQ(scene.host.calls()[0][3], description);
  EXPECT_TRUE(scene.log.contains(
      "CongigurePhotoshopProofSettings\tprofileDescription:" + std::string(160, 'd') +
      "\tblackPointCompensation:false\tblackInkSimulation:false\t"
      "renderingIntent:0\tret:0"));
}

TEST(PhotoshopRetryTest, RetriesAndPausesOnTheRecordingClock) {
  const std::string proofBody = R"({"profileDescription":"P"})";
  // Five attempts at most, and each failed one is followed by a pause, the fifth included. Codes
  // {1, 2, 0} give three runs and two pauses; {1} gives five runs, five pauses and the result 3 of
  // the last run. An attempt refused for its input does not run but still pauses, hence 0 runs
  // with five pauses.
  struct Case {
    const char* name;
    ExportFunction command;
    std::string body;
    std::vector<int> exitCodes;
    size_t runs;
    std::vector<uint32_t> pauses;
    int32_t result;
  };
  // clang-format off
  const Case cases[] = {
      {"proof, at once", Photoshop_ProofSettings, proofBody, {0}, 1, {}, 0},
      {"proof, third time", Photoshop_ProofSettings, proofBody, {1, 2, 0}, 3, {500, 500}, 0},
      {"proof, never", Photoshop_ProofSettings, proofBody, {1}, 5, {500, 500, 500, 500, 500}, 3},
      {"proof, no description", Photoshop_ProofSettings, R"({"renderingIntent":1})", {0}, 0,
       {500, 500, 500, 500, 500}, kScriptFailure},
      {"open, second time", Photoshop_OpenImageFile, "/images/a.jpg", {7, 0}, 2, {5000}, 0},
      {"open, never", Photoshop_OpenImageFile, "/images/a.jpg", {2}, 5,
       {5000, 5000, 5000, 5000, 5000}, 2},
      {"open, empty path", Photoshop_OpenImageFile, "", {0}, 0, {5000, 5000, 5000, 5000, 5000},
       kScriptFailure},
  };
  // clang-format on
  for (const Case& c : cases) {
    Scene scene;
    // The list is used up one code per run, and its last code then repeats, which is how {1}
    // stands for a script that never succeeds.
    scene.host.setExitCodes(c.exitCodes);
    EXPECT_EQ(resultOf(runCommand(c.command, methodInfo("PUT"), "", c.body)), c.result) << c.name;
    EXPECT_EQ(scene.host.calls().size(), c.runs) << c.name;
    // The pauses are recorded and not waited for. They also give the number of log lines expected
    // below: one for each failed attempt, plus one if the last attempt succeeded, so two pauses
    // and a success make three lines.
    EXPECT_EQ(scene.clock.pauses(), c.pauses) << c.name;
    // One log line per attempt, also for an attempt that did not run.
    EXPECT_EQ(scene.log.texts().size(), c.pauses.size() + (c.result == 0 ? 1 : 0)) << c.name;
  }
}

TEST(PhotoshopOpenImageFileTest, PassesThePathWithThisSystemsSeparators) {
  Scene scene;
  EXPECT_EQ(
      resultOf(runCommand(Photoshop_OpenImageFile, methodInfo("PUT"), "", "C:\\Images\\a.jpg")), 0);
  // Backslashes are turned into slashes for the script only; the log line checked next keeps the
  // path as it was sent.
  EXPECT_EQ(scene.host.calls(), (Calls{hostArguments("VLMOpenPicture.jsx", {"C:/Images/a.jpg"})}));
  EXPECT_EQ(scene.log.texts(),
            (Words{"OpenImageFileOnPhotoshop\timagefilename:C:\\Images\\a.jpg\tret:0"}));
}

TEST(PhotoshopBadInputTest, HostileTextsReachTheScriptExactlyOrNotAtAll) {
  // Each text has characters that one of the layers on the way could change: JSON, the quoting for
  // the starter, the nested quoting for the script host, or a shell, if one were involved.
  const std::vector<std::string> texts = {
      "a \"quoted\" word",
      "ends with a quote\"",
      "back\\slash before\\\" a quote",
      "ends with a separator\\",
      "C:\\Program Files\\\\\"\"x",
      "R&D %USERPROFILE% $HOME `id` ; | > <",
      "two\nlines\r\n",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xa9",
      "--option \"x\" //nologo",
  };
  for (const std::string& text : texts) {
    Scene scene;
    // The text goes through jsonText, so that what is tested is the handling after parsing and not
    // a body broken by its own quotes.
    const std::string proofBody = "{\"profileDescription\":" + jsonText(text) + "}";
    EXPECT_EQ(resultOf(runCommand(Photoshop_ProofSettings, methodInfo("PUT"), "", proofBody)), 0);
    EXPECT_EQ(resultOf(runCommand(Photoshop_OpenImageFile, methodInfo("PUT"), "", jsonText(text))),
              0);
    std::string path = text;
    // The image path differs from the text in its separators alone; the proof description is
    // expected back byte for byte.
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(scene.host.calls(),
              (Calls{hostArguments("VLMProofSettings.jsx", {text, "false", "false", "0"}),
                     hostArguments("VLMOpenPicture.jsx", {path})}))
        << text;
  }
  // Texts that do not convert are refused without a run.
  for (const std::string& body : {std::string("\"a\\u0000b\""), std::string("\xff\xfe"),
                                  std::string("\"\xc3\""), std::string("\"\"")}) {
    // An escaped NUL, bytes that are not UTF-8, a sequence cut short and an empty string. Both
    // commands still go through their retries here, which cost no time because the scene's clock
    // only records the pauses.
    Scene scene;
    EXPECT_EQ(resultOf(runCommand(Photoshop_OpenImageFile, methodInfo("PUT"), "", body)),
              kScriptFailure);
    EXPECT_EQ(resultOf(runCommand(Photoshop_ProofSettings, methodInfo("PUT"), "",
                                  "{\"profileDescription\":" + body + "}")),
              kScriptFailure);
    EXPECT_TRUE(scene.host.calls().empty()) << body;
  }
}

TEST(PhotoshopLaunchPrintPlugInTest, Cases) {
  // The preparing script is always given these three words; they do not depend on the body of the
  // request.
  const Words pre = hostArguments("VLMPreLaunchPlugIn.jsx", {"dummy", "never", "used"});
  const Words epson =
      hostArguments("VLMLaunchPlugIn.jsx", {"064673B6-44E9-4285-90ED-21EFCACC379E"});
  struct Case {
    std::string body;
    std::vector<int> exitCodes;
    Calls calls;
    int32_t result;
  };
  // Only "epsonEPL" needs the preparing script, and its failure ends the command: code 2 gives the
  // result 2 with no second run, whereas {0, 1} reaches the launch and returns that run's 3. Names
  // must match as a whole and in their exact case, otherwise nothing is run.
  const Case cases[] = {
      {"canonPSP", {0}, {hostArguments("VLMLaunchPlugIn.jsx", {"Canon Print Studio Pro"})}, 0},
      {"canonPPL",
       {1},
       {hostArguments("VLMLaunchPlugIn.jsx", {"Canon Professional Print & Layout"})},
       3},
      {"epsonEPL", {0}, {pre, epson}, 0},
      {"epsonEPL", {0, 1}, {pre, epson}, 3},
      {"epsonEPL", {2}, {pre}, 2},
      {"epsonEPL", {9}, {pre}, kScriptFailure},
      {"canonpsp", {0}, {}, kScriptFailure},
      {"canonPSPX", {0}, {}, kScriptFailure},
      {"", {0}, {}, kScriptFailure},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.host.setExitCodes(c.exitCodes);
    EXPECT_EQ(resultOf(runCommand(Photoshop_LaunchPrintPlugIn, methodInfo("PUT"), "", c.body)),
              c.result)
        << c.body;
    EXPECT_EQ(scene.host.calls(), c.calls) << c.body;
  }
}

TEST(PhotoshopGetSystemInfoTest, CollectsTheWholeOutput) {
  // 3000 + 1 + 3000 + 2 = 6003 bytes, with a two-byte character at the end, so three of them come
  // to 18009 bytes and need several reads of 4096.
  const std::string large = std::string(3000, 'a') + "\n" + std::string(3000, 'b') + "\xc3\xa9";
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::string delay;
    int exitCode;
    int32_t result;
  };
  // 70000 bytes exceed the usual 65536 of a Linux pipe, so the output has to be read while the
  // script is still running; waiting for its end first would leave both sides blocked. The last
  // row shows that text written before a failure is still returned.
  const Case cases[] = {
      {"short", {"Photoshop Version: 25.0\n"}, "", 0, 0},
      {"over 4096 bytes", {large, large, large}, "", 0, 0},
      {"over a pipe's buffer", {std::string(70000, 'x'), large}, "", 0, 0},
      {"arriving slowly", {"first\n", "second\n", "third\n"}, "0.15", 0, 0},
      {"with a failing exit code", {"partial"}, "", 1, 3},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.host.setOutput(c.parts, c.delay);
    scene.host.setExitCodes({c.exitCode});
    const auto outcome = runCommand(Photoshop_GetSystemInfo, methodInfo("PUT"), "", "");
    std::string expected;
    // The parts must come back joined in the order they were written, with no separator added and
    // none lost.
    for (const std::string& part : c.parts)
      expected += part;
    EXPECT_EQ(resultOf(outcome), c.result) << c.name;
    EXPECT_EQ(outcome.value().get("value").asText(), expected) << c.name;
    EXPECT_EQ(scene.host.calls(), (Calls{hostArguments("VLMGetPhotoshopSystemInfo.jsx", {})}))
        << c.name;
    EXPECT_EQ(scene.log.texts(), (Words{"GetPhotoshopSystemInfo\tret:" + std::to_string(c.result)}))
        << c.name;
  }
}

TEST(PhotoshopScriptsFolderTest, AFolderThatCannotBeUsedRunsNothing) {
  testing::TempDataRoot root;
  const struct {
    const char* name;
    std::string registryPath;
  } cases[] = {
      {"no starter there", root.path() + "/empty"},
      {"no registry path yet", ""},
      {"a quotation mark", root.path() + "/a\"b"},
      {"invalid UTF-8", root.path() + "/\xff"},
  };
  for (const auto& c : cases) {
    Scene scene;
    // A second host, built after the one in the scene, brings the registry path of the case. The
    // calls are checked on this one.
    FakeScriptHost host(scene.root.path(), c.registryPath);
    const auto outcome = runCommand(Photoshop_GetSystemInfo, methodInfo("PUT"), "", "");
    EXPECT_EQ(resultOf(outcome), kScriptFailure) << c.name;
    // The value member stays an empty string and does not become null, so a caller can read it as
    // text after a failure too.
    EXPECT_EQ(outcome.value().get("value"), Value("")) << c.name;
    EXPECT_TRUE(host.calls().empty()) << c.name;
  }
}

// Another test's image editor might be running with a lower pid, or start meanwhile: then the
// first one found is not ours and the case says nothing.
bool aForeignEditorRuns(uint32_t ours) {
  for (const sys::ProcessEntry& process : sys::runningProcesses()) {
    // With ours at 0 no editor of the test is running, so any match counts. Otherwise only a lower
    // pid matters, because the first process found decides: for our pid 500 a foreign 400 would be
    // chosen instead, a foreign 600 would not.
    if (process.pid != ours && process.baseName.find("Photoshop") != std::string::npos &&
        (ours == 0 || process.pid < ours)) {
      return true;
    }
  }
  return false;
}

TEST(PhotoshopStarterTest, TheRunningEditorsWordSizeChoosesTheStarter) {
  struct Case {
    const char* name;
    const std::string* program;  // of the running editor; none when null
    bool systemIs32Bit;
    const char* starter;
  };
  const std::string idle64 = testing::idleProgram();
  const std::string idle32 = testing::idleProgram32();
  const Case cases[] = {
      {"no editor running", nullptr, false, kStarter64},
      {"a 64-bit editor", &idle64, false, kStarter64},
      {"a 32-bit editor", &idle32, false, kStarter32},
      {"a 32-bit system", nullptr, true, kStarter32},
  };
  for (const Case& c : cases) {
    Scene scene;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the command reads it.
    if (c.systemIs32Bit) std::ofstream(scene.root.path() + "/vosk.json") << "{\"architecture\":32}";
    // Declared after the scene, so the editor ends before the folder with its program copy goes
    // away, and before the next case looks at the running processes.
    std::optional<testing::IdleProcess> editor;
    if (c.program != nullptr) {
      // Skipping returns from the whole test and not just from this case, so the rows after it are
      // not run either.
      if (!std::filesystem::exists(*c.program)) GTEST_SKIP() << "no 32-bit idle program";
      editor.emplace(*c.program, scene.root.path() + "/Photoshop");
    }
    if (aForeignEditorRuns(editor ? editor->pid() : 0)) {
      GTEST_SKIP() << "another image editor process runs";
    }
    EXPECT_EQ(resultOf(runCommand(Photoshop_ColorSettings, methodInfo("PUT"), "", "JP")), 0)
        << c.name;
    // Asks who started the script host, and so proves which starter really ran and not merely
    // which was chosen.
    EXPECT_EQ(scene.host.parents(), (Words{c.starter})) << c.name;
  }
}

TEST(PhotoshopCeilingTest, AScriptThatNeverEndsIsEndedWithItsTree) {
  Scene scene;
  // The 300 ms passed below replace the real ceiling, which would keep the test waiting for
  // minutes.
  scene.host.hang();
  std::string output;
  EXPECT_EQ(runPhotoshopScript("VLMGetPhotoshopSystemInfo.jsx", "", &output, 300ms),
            kScriptFailure);
  // Run once more without an output text, since the ceiling has to work whether or not output is
  // collected.
  EXPECT_EQ(runPhotoshopScript("VLMOpenPicture.jsx", "\"a\"", nullptr, 300ms), kScriptFailure);
  ASSERT_EQ(scene.host.calls().size(), 2u);
  const int pid = scene.host.hangingPid();
  ASSERT_GT(pid, 0);
  // The script host is started by the starter and not by this process, so ending the starter alone
  // would leave it running. The wait allows for the short time until the process is really gone.
  EXPECT_TRUE(testing::waitForEnd(pid, 10000)) << "pid " << pid;
  // Guards the default against being set too low: a slow but working script must have at least ten
  // minutes.
  EXPECT_GE(kScriptCeiling, std::chrono::minutes(10));
}

// The whole chain as a user meets it: vlm2-call provisions a fresh data root, the core runs the
// provisioned starter, and the script host receives the provisioned script's path.
TEST(PhotoshopEndToEndTest, Vlm2CallRunsTheProvisionedStarter) {
  Scene scene;
  sys::ProcessRequest request;
  // The program path is quoted on its own, because the stage folder may contain blanks, while the
  // remaining words are plain.
  request.commandLine = sys::quoteArgument(std::string(VLM_STAGE_DIR) + "/vlm2-call") +
                        " Photoshop_LaunchPrintPlugIn --method put --body epsonEPL";
  std::string reply;
  // The outcome is written through this pointer, so reply has to live until runProcess has
  // returned.
  request.output = &reply;
  const sys::ProcessOutcome outcome = sys::runProcess(request);
  EXPECT_EQ(outcome.end, sys::ProcessEnd::Exited);
  EXPECT_EQ(outcome.exitCode, 0) << reply;
  // Compared as raw text, because users of the tool see exactly this: the order of the members, no
  // blanks, and one line break at the end.
  EXPECT_EQ(reply, "{\"data\":{\"error\":null,\"value\":{\"result\":0}},\"statuscode\":200}\n");
  // The path lies below the scene's data root and not in the staged folder, which shows that the
  // tool set up its own copy first. This is why hostArguments, which uses the staged path, is not
  // used here.
  const std::string vbs = scene.root.path() +
                          "/ProgramData/Orvane/VelMora/plugins/com.orvane.vlm2.core/scripts/"
                          "runPhotoshop.vbs";
  EXPECT_EQ(
      scene.host.calls(),
      (Calls{{"//nologo", vbs, "VLMPreLaunchPlugIn.jsx", "dummy", "never", "used"},
             {"//nologo", vbs, "VLMLaunchPlugIn.jsx", "064673B6-44E9-4285-90ED-21EFCACC379E"}}));
  // One starter for each of the two scripts; which of the two starters it was is left to
  // PhotoshopStarterTest.
  EXPECT_EQ(scene.host.parents().size(), 2u);
}

}  // namespace
}  // namespace vlm
