// Tests of the print applications' favourites: each writer's whole output, the command's choice
// of application, media number and profile, hostile templates and awkward names, folders that
// cannot be written, and closing a running print application.
#include "hostapps/print_plugin.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/exports.h"
#include "bridge/setup.h"
#include "hostapps/xml_files.h"
#include "monitor/profiles.h"
#include "platform/system.h"
#include "support/command_fixture.h"
#include "support/idle_process.h"
#include "support/profile_fixture.h"
#include "support/sql_fixture.h"
#include "support/temp_root.h"
#include "support/text_file.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::methodInfo;
using testing::runCommand;

// Ends with a slash because the tests append bare file names to it. VLM_FIXTURES_DIR is a macro
// that the build has to supply as a string literal.
const std::string kFixtures = std::string(VLM_FIXTURES_DIR) + "/hostapps/";

// The catalogue: printer 1 of vendor 10; medium 5 of the same vendor, medium 6 of vendor 20
// (300 thick), medium 7 whose official id is no number, medium 8 with an id out of range.
const std::string kCatalogue = std::string(testing::kSettingsSchema) + R"sql(
INSERT INTO t_Printer VALUES (1, 'PRO-1000', 10);
INSERT INTO t_Media VALUES (5, 0, 10), (6, 300, 20), (7, 0, 10), (8, 0, 10);
INSERT INTO v_app_OfficialMediaID VALUES (5, 1, 1, '451', NULL), (5, 1, 2, '450', NULL),
  (6, 1, 2, ' 77xyz', NULL), (7, 1, 2, 'abc', NULL), (8, 1, 2, '99999999999', NULL);
INSERT INTO t_ICCProfile VALUES (1, 5, 1, 'Dry for a day.', 1);
)sql";

// GoogleTest builds a fresh fixture for each test, so a test may delete the registry file, spoil a
// template or rewrite vosk.json without touching the next one. SetUp prepares the templates but
// not the databases: tests that need them call installCatalogue(), which lets others first check
// the answers given without them.
class PrintPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pspTemplates = root.path() + "/Program Files (x86)/Canon/PSP/Favorite Templates/";
    pplTemplates = root.path() + "/Program Files (x86)/Canon/PPL/Favorite Templates/";
    // The install paths carry no trailing slash and stop short of "Favorite Templates", so the
    // code under test has to add that part itself. Both keys lie below WOW6432Node, although
    // favoriteTemplatesFolder() is asked for a name without it. The paths written here must agree
    // with pspTemplates and pplTemplates, or the writers would look in other folders than the ones
    // filled below.
    testing::writeTextFile(
        sys::registryFile(),
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Print Studio Pro]\n"
        "\"InstallPath\"=\"" +
            root.path() +
            "/Program Files (x86)/Canon/PSP\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\CANON\\Professional Print & "
            "Layout]\n"
            "\"InstallPath\"=\"" +
            root.path() + "/Program Files (x86)/Canon/PPL\"\n");
    // The folders come before the copies because copy_file creates no missing parent folders.
    fs::create_directories(pspTemplates);
    fs::create_directories(pplTemplates);
    fs::copy_file(kFixtures + "PSPSettings.xml", pspTemplates + "PSPSettings.xml");
    fs::copy_file(kFixtures + "PPLSettings.xml", pplTemplates + "PPLSettings.xml");
    output = root.path() + "/out/favourite.xml";
    fs::create_directories(root.path() + "/out");
  }
  void installCatalogue() { testing::installSettings(root, {{"vlm-settings-core", kCatalogue}}); }
  // An installed profile with this description, known to the description cache.
  std::string installProfile(const wchar_t* description) {
    // EXPECT_TRUE rather than ASSERT_TRUE, since GoogleTest's fatal assertions return without a
    // value and do not compile in a function that returns a string.
    const std::string path = colourFolder() + "other-paper.icc";
    EXPECT_TRUE(testing::writeFixtureProfile(path, 2.1, {{"en", "US", description}}));
    // Called for its effect on the cache file, so the returned list is dropped. It has to follow
    // the writing of the profile, or the scan would not meet it and a later lookup by description
    // would find nothing.
    GetSystemICCProfiles(profileCachePath(), "en-US");
    return path;
  }
  // Sends one settings request through the exported command, so the tests using it cover the
  // reading of the body, the choice of writer and the answer together, where the writer tests call
  // the functions directly.
  testing::CommandOutcome settings(const std::string& body) {
    return runCommand(PrintPlugIn_Settings, methodInfo("put"), "", body);
  }

  testing::TempDataRoot root;
  std::string pspTemplates, pplTemplates, output;
};

// ---- Writers ----

TEST_F(PrintPluginTest, PrintStudioProFavoriteWholeText) {
  // The arguments reach the file as PRINTERNAME, DRIVERNAME, MEDIAID, PROFILEPATH and
  // RENDERINGINTENT.
  ASSERT_TRUE(writePspSettings("PRO-1000 queue", "Canon PRO-1000 series", 450, output,
                               "/colour/paper.icc", 1));
  // Comparing the whole text also pins the indentation, the order of the keys and what must stay
  // as it was: the second favourite in the array keeps its single entry, because just the first
  // dict is edited.
  EXPECT_EQ(testing::readTextFile(output), R"(<?xml version="1.0" encoding="UTF-8"?>
<dict>
    <key>Version</key>
    <string>2.0</string>
    <key>FavoriteInfo</key>
    <array>
        <dict>
            <key>FAVORITE_NAME</key>
            <string>Vel Mora</string>
            <key>PRINTERNAME</key>
            <string>PRO-1000 queue</string>
            <key>DRIVERNAME</key>
            <string>Canon PRO-1000 series</string>
            <key>MEDIAID</key>
            <integer>450</integer>
            <key>COLORMODEID</key>
            <integer>1</integer>
            <key>PROFILEPATH</key>
            <string>/colour/paper.icc</string>
            <key>RENDERINGINTENT</key>
            <integer>1</integer>
            <key>QUALITY</key>
            <integer>1</integer>
            <key>USEPROOFMODE</key>
            <true/>
            <key>PAPERSIZE</key>
            <string>A4</string>
        </dict>
        <dict>
            <key>FAVORITE_NAME</key>
            <string>Second, left alone</string>
        </dict>
    </array>
</dict>
)");
}

// Key and value are handled as a pair. With a template that has the pair, an empty profile removes
// it; with one that lacks it, a profile appends it at the end of the favourite and an empty
// profile adds nothing. The remaining combination, replacing an existing value, is covered by the
// whole-text test above.
TEST_F(PrintPluginTest, PrintStudioProProfilePathKeyFollowsTheProfile) {
  const std::string withKey = testing::readTextFile(kFixtures + "PSPSettings.xml");
  std::string withoutKey = withKey;
  // Has to match the fixture byte for byte, indentation included. If the fixture changes, find()
  // returns npos and erase() throws std::out_of_range, so the test stops instead of going on with
  // an unchanged template.
  const std::string keyAndValue =
      "            <key>PROFILEPATH</key>\n            <string>old.icc</string>\n";
  withoutKey.erase(withoutKey.find(keyAndValue), keyAndValue.size());
  struct Case {
    const std::string* templateText;
    std::string profilePath;
    std::string expectedTail;  // the favourite's last lines
  };
  const Case cases[] = {
      {&withKey, "",
       "            <true/>\n            <key>PAPERSIZE</key>\n            <string>A4</string>\n"
       "        </dict>"},
      {&withoutKey, "/p.icc",
       "            <string>A4</string>\n            <key>PROFILEPATH</key>\n"
       "            <string>/p.icc</string>\n        </dict>"},
      {&withoutKey, "", "            <string>A4</string>\n        </dict>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profilePath);
    testing::writeTextFile(pspTemplates + "PSPSettings.xml", *c.templateText);
    ASSERT_TRUE(writePspSettings("q", "d", 1, output, c.profilePath, 0));
    const std::string text = testing::readTextFile(output);
    EXPECT_NE(text.find(c.expectedTail), std::string::npos) << text;
    // Searches the whole file, so a key left behind without its value, or with an empty one, fails
    // the cases without a profile.
    EXPECT_EQ(text.find("PROFILEPATH") != std::string::npos, !c.profilePath.empty()) << text;
  }
}

TEST_F(PrintPluginTest, UseProofModeBecomesAnEmptyTrueWhateverItHeld) {
  const std::string fixture = testing::readTextFile(kFixtures + "PSPSettings.xml");
  // The values replace the fixture's own with another shape each time: a boolean, a string, and a
  // string with an attribute, mixed text and a child element. The old element must go as a whole,
  // since a leftover name, attribute or child would break the exact match below.
  for (const char* value :
       {"<false/>", "<string>NO</string>", "<string a=\"1\">NO<b/>x</string>"}) {
    SCOPED_TRACE(value);
    std::string text = fixture;
    // 8 is the length of "<false/>", which occurs in the fixture as the value of USEPROOFMODE.
    text.replace(text.find("<false/>"), 8, value);
    testing::writeTextFile(pspTemplates + "PSPSettings.xml", text);
    ASSERT_TRUE(writePspSettings("q", "d", 1, output, "", 0));
    EXPECT_NE(testing::readTextFile(output).find("<key>USEPROOFMODE</key>\n            <true/>\n"),
              std::string::npos)
        << testing::readTextFile(output);
  }
}

// A DOCTYPE is written back as it stood, internal subset included, so the favourite stays
// well-formed (the parser alone ends the declaration at its first '>').
TEST_F(PrintPluginTest, ADoctypeIsWrittenBackWhole) {
  const std::string fixture = testing::readTextFile(kFixtures + "PSPSettings.xml");
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Places where a '>' does not end the declaration: inside a quoted entity value, at the end of
  // inner declarations, after a ']' within a comment, and in a quoted attribute default. The first
  // entry is the plain form with public and system identifiers and no subset.
  const char* doctypes[] = {
      "<!DOCTYPE plist PUBLIC \"-//Vendor//DTD PLIST 1.0//EN\" \"plist.dtd\">",
      "<!DOCTYPE dict [\n  <!ELEMENT dict ANY>\n  <!ENTITY arrow \"a>b\">\n]>",
      "<!DOCTYPE dict [ <!-- a ] > in a comment --> <!ATTLIST dict v CDATA '>'> ]>",
  };
  for (const char* doctype : doctypes) {
    SCOPED_TRACE(doctype);
    std::string text = fixture;
    // Inserting at declaration.size() relies on the fixture starting with exactly this XML
    // declaration and newline; the DOCTYPE then stands between it and the root element.
    text.insert(declaration.size(), std::string(doctype) + "\n");
    testing::writeTextFile(pspTemplates + "PSPSettings.xml", text);
    ASSERT_TRUE(writePspSettings("q", "d", 1, output, "", 0));
    const std::string written = testing::readTextFile(output);
    EXPECT_TRUE(written.starts_with(declaration + doctype + "\n<dict>")) << written;
    // tinyxml2 writes a '>' in text as "&gt;". Finding one would mean that the rest of a DOCTYPE,
    // cut at an early '>', had been taken for text and escaped.
    EXPECT_EQ(written.find("&gt;"), std::string::npos) << written;
  }
  // A DOCTYPE that never ends is no template.
  testing::writeTextFile(
      pspTemplates + "PSPSettings.xml",
      declaration + "<!DOCTYPE dict [ <!ENTITY x 'y'> " + fixture.substr(declaration.size()));
  EXPECT_FALSE(writePspSettings("q", "d", 1, output, "", 0));
}

TEST_F(PrintPluginTest, ProfessionalPrintLayoutFavoriteWholeText) {
  // Unlike the PSP writer, this one takes the media id as text, so "0x1F" arrives unchanged. The
  // empty profile path is also treated differently: ProfilePath stays in the file as an empty
  // element instead of being removed.
  ASSERT_TRUE(writePplSettings("PRO-1000 series, Network", "A1B2C3", "0x1F", output, "", 3));
  EXPECT_EQ(testing::readTextFile(output), R"(<?xml version="1.0" encoding="UTF-8"?>
<FavoriteSetting>
    <Version>1.0.0</Version>
    <FavoriteName>VLM Settings</FavoriteName>
    <PrinterName>PRO-1000 series, Network</PrinterName>
    <SerialNo>A1B2C3</SerialNo>
    <MediaID>0x1F</MediaID>
    <Quality>2</Quality>
    <ColorMode>1</ColorMode>
    <RenderingIntent>3</RenderingIntent>
    <UseProofMode>TRUE</UseProofMode>
    <ProfilePath></ProfilePath>
    <PaperSize>A3+</PaperSize>
</FavoriteSetting>
)");
}

TEST_F(PrintPluginTest, PrintLayoutSettingsWholeText) {
  struct Case {
    int32_t mediaId;
    const char* expected;
  };
  // Both cases pass the same label, profile, base id and thickness. With the ordinary number 450
  // these are left out and just the number and queue name are written; with kOtherVendorMediaId,
  // which appears as 99998, they are written too. Quotes and the backslash are escaped for JSON,
  // while '<', '&' and non-ASCII letters stay as they are.
  const Case cases[] = {
      {450, R"({"printer":{"mediaID":450,"queueName":"EPSON \"P900\", <net> & 日本"}})"},
      {kOtherVendorMediaId,
       R"({"printer":{"baseId":77,"dryTime":0,"feed":0,"inkDuty":0,"label":"Fine Art, \"Baryta\"",)"
       R"("mediaID":99998,"platenGap":3,"profile":{"filePath":"/c/p.icc","label":"Baryta \\ ü"},)"
       R"("queueName":"EPSON \"P900\", <net> & 日本","thickness":300}})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeEplSettings("EPSON \"P900\", <net> & 日本", c.mediaId, "Fine Art, \"Baryta\"",
                                 "/c/p.icc", "Baryta \\ ü", 77, 300, output));
    EXPECT_EQ(testing::readTextFile(output), c.expected);
  }
  // A directory cannot be opened as a file for writing, so this makes the write fail without
  // relying on permissions, which would not stop a test run as root.
  fs::create_directories(output + ".json");  // a folder where the file belongs
  EXPECT_FALSE(writeEplSettings("q", 1, "", "", "", 1, 0, output + ".json"));
}

TEST_F(PrintPluginTest, NamesWithSpecialsSurviveTheXmlFiles) {
  // The last two names are the subtle ones. "a]]>b" contains the end mark of a CDATA section.
  // "&#38;&amp;" already looks escaped: written as it stands it would read back as "&&", so its
  // ampersands must themselves be escaped to survive.
  const std::vector<std::string> names = {"Canon \"PRO-1000\", <Network> & 'more'",
                                          "日本語 プリンタ", "a]]>b", "&#38;&amp;"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writePspSettings(name, name, 1, output, name, 0));
    tinyxml2::XMLDocument psp;
    ASSERT_EQ(psp.LoadFile(output.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* favorite =
        psp.FirstChildElement("dict")->FirstChildElement("array")->FirstChildElement("dict");
    // Steps from the first key to the favourite's name and then to the next string, the value of
    // PRINTERNAME; NextSiblingElement("string") passes over the key between them.
    EXPECT_STREQ(favorite->FirstChildElement("key")
                     ->NextSiblingElement("string")
                     ->NextSiblingElement("string")
                     ->GetText(),
                 name.c_str())
        << "the printer name";
    ASSERT_TRUE(writePplSettings(name, name, name, output, name, 0));
    tinyxml2::XMLDocument ppl;
    ASSERT_EQ(ppl.LoadFile(output.c_str()), tinyxml2::XML_SUCCESS);
    for (const char* element : {"PrinterName", "SerialNo", "MediaID", "ProfilePath"})
      EXPECT_STREQ(ppl.FirstChildElement("FavoriteSetting")->FirstChildElement(element)->GetText(),
                   name.c_str());
  }
}

// A favourite whose top-level dict has these attributes and holds four elements and these extra
// ones, padded with a comment to a size.
std::string boundedTemplate(size_t attributes, size_t elements, size_t size = 0) {
  std::string text = "<dict";
  // The quoted value contains '=' on purpose: a check that merely counted equals signs would see
  // two per attribute and refuse the template that sits exactly at the bound.
  for (size_t i = 0; i < attributes; ++i)
    text += " a" + std::to_string(i) + "=\"x=1\"";
  text += "><key>FavoriteInfo</key><array><dict>";
  for (size_t i = 0; i < elements; ++i)
    text += "<s/>";
  text += "</dict></array></dict>";
  // 7 is the length of "<!--" plus "-->". For a text of 150 bytes and a size of 200, 43 spaces are
  // added: 150 + 4 + 43 + 3 = 200. With the default size of 0 nothing is padded.
  if (text.size() + 7 < size) text += "<!--" + std::string(size - text.size() - 7, ' ') + "-->";
  return text;
}

TEST_F(PrintPluginTest, BrokenOrHostileTemplatesWriteNothing) {
  std::string deep;
  for (int i = 0; i < 20000; ++i)
    deep += "<dict>";
  // pspWritten is the result expected of the PSP writer alone. The PPL writer must refuse every
  // case, because none of the texts has a FavoriteSetting root.
  struct Case {
    const char* name;
    std::string text;
    bool pspWritten;
  };
  // The binary text is given an explicit length because it holds NUL bytes, at which a plain
  // literal would end. The element counts allow for the four that boundedTemplate() always writes:
  // kMostXmlElements - 4 extra ones reach the bound exactly, and one more exceeds it.
  const std::vector<Case> cases = {
      {"missing", "", false},
      {"empty", " ", false},
      {"not XML", std::string("\x89PNG\r\n\x1a\n\0\0binary", 14), false},
      {"deep nesting", deep, false},
      {"unknown entity", "<dict><key>&lol;</key></dict>", false},
      {"no FavoriteInfo", "<dict><key>Other</key><array><dict/></array></dict>", false},
      {"FavoriteInfo without array", "<dict><key>FavoriteInfo</key><string/></dict>", false},
      {"array without dict", "<dict><key>FavoriteInfo</key><array><string/></array></dict>", false},
      {"no top-level dict",
       "<plist><dict><key>FavoriteInfo</key><array><dict/></array></dict></plist>", false},
      {"no FavoriteSetting", "<Favorite><Version/></Favorite>", false},
      // The parser's cost grows with the square of one element's attributes: bounded first.
      {"attributes at the bound", boundedTemplate(kMostXmlAttributes, 0), true},
      {"one attribute too many", boundedTemplate(kMostXmlAttributes + 1, 0), false},
      {"elements at the bound", boundedTemplate(0, kMostXmlElements - 4), true},
      {"one element too many", boundedTemplate(0, kMostXmlElements - 3), false},
      {"size at the bound", boundedTemplate(0, 0, kLargestXmlFile), true},
      {"one byte too many", boundedTemplate(0, 0, kLargestXmlFile + 1), false},
      // Kept as it stands: the favourite itself is intact.
      {"huge character reference",
       "<dict><key>FavoriteInfo</key><array><dict><key>&#99999999999;</key><string/></dict>"
       "</array></dict>",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing both templates and the output keeps one case from passing on files left by the case
    // before; fs::remove accepts a file that is not there.
    fs::remove(pspTemplates + "PSPSettings.xml");
    fs::remove(pplTemplates + "PPLSettings.xml");
    fs::remove(output);
    // "missing" is recognised by its name and leaves both templates absent, which differs from a
    // template that exists but holds no markup.
    if (std::string(c.name) != "missing") {
      testing::writeTextFile(pspTemplates + "PSPSettings.xml", c.text);
      testing::writeTextFile(pplTemplates + "PPLSettings.xml", c.text);
    }
    // The PPL writer goes first, while no output exists, so the check after it shows that a
    // refusal creates no file. After the PSP writer an accepted template would have left one.
    EXPECT_FALSE(writePplSettings("q", "s", "1", output, "/p.icc", 0));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(writePspSettings("q", "d", 1, output, "/p.icc", 0), c.pspWritten);
    EXPECT_EQ(fs::exists(output), c.pspWritten);
    // An accepted template must also give a file that parses again, which matters most for the
    // character reference that is kept unresolved.
    tinyxml2::XMLDocument written;
    if (c.pspWritten) {
      EXPECT_EQ(written.LoadFile(output.c_str()), tinyxml2::XML_SUCCESS);
    }
  }
}

TEST_F(PrintPluginTest, TemplatesFromTheDriveRootWithoutAnInstallPath) {
  // Without the registry file there is no install path, and the folder becomes "/Favorite
  // Templates/" directly below the root, which stands in for the drive.
  fs::remove(sys::registryFile());
  EXPECT_EQ(favoriteTemplatesFolder("SOFTWARE\\CANON\\Print Studio Pro"),
            root.path() + "/Favorite Templates/");
  fs::create_directories(root.path() + "/Favorite Templates");
  fs::copy_file(kFixtures + "PPLSettings.xml", root.path() + "/Favorite Templates/PPLSettings.xml");
  EXPECT_TRUE(writePplSettings("p", "s", "1", output, "", 0));
}

// ---- Commands ----

TEST_F(PrintPluginTest, EachPluginWritesItsApplicationsFile) {
  installCatalogue();
  struct Case {
    int pluginId;
    std::string path;
  };
  const std::string base = userDataFolder();
  // Plug-in 1 selects the PSP file and 3 the PPL file; 0, 2 and the unlisted number 7 all end at
  // the JSON file.
  const Case cases[] = {
      {0, base + "/Orvane/Vel Mora/EPLSettings.json"},
      {2, base + "/Orvane/Vel Mora/EPLSettings.json"},
      {7, base + "/Orvane/Vel Mora/EPLSettings.json"},
      {1, base + "/Canon/Print Studio Pro/V2/UserData/Favorite/other/PSPSettings.xml"},
      {3, base + "/Canon/Professional Print & Layout/UserData/Favorite/other/PPLSettings.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pluginId);
    // Three cases share one path, so the old file is removed first; otherwise the existence check
    // would be met by an earlier case.
    fs::remove(c.path);
    const testing::CommandOutcome outcome = settings(
        R"({"pid":1,"mid":5,"pqn":"","officialPluginID":)" + std::to_string(c.pluginId) + "}");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.text, R"({"error":null,"value":{"path":")" + c.path + R"(","result":true}})");
    EXPECT_TRUE(fs::exists(c.path));
  }
  EXPECT_EQ(testing::readTextFile(cases[0].path), R"({"printer":{"mediaID":450,"queueName":""}})");
}

TEST_F(PrintPluginTest, QueueNameAndMediaNumberFollowTheSystemKind) {
  installCatalogue();
  const std::string path = coreSettingsFolder() + "EPLSettings.json";
  // Without a kind in vosk.json the queue name comes from "pi" and the media number from the
  // catalogue row for kind 2, giving 450. With kind 1 the same request takes "pqn" and the row for
  // kind 1, giving 451. The second request follows in the same process, so the kind must not be
  // remembered from the first.
  settings(R"({"pid":1,"mid":5,"pqn":"Windows queue","pi":"cups-id"})");
  EXPECT_EQ(testing::readTextFile(path), R"({"printer":{"mediaID":450,"queueName":"cups-id"}})");
  testing::writeTextFile(root.path() + "/vosk.json", R"({"kind":1})");
  settings(R"({"pid":1,"mid":5,"pqn":"Windows queue","pi":"cups-id"})");
  EXPECT_EQ(testing::readTextFile(path),
            R"({"printer":{"mediaID":451,"queueName":"Windows queue"}})");
}

// Medium 6 belongs to vendor 20 and the printer to vendor 10, so the file gets the number 99998
// and carries the real one as baseId. The official id ' 77xyz' is read as 77: the leading space
// and the trailing letters are ignored. The thickness of 300 comes from the medium's row.
TEST_F(PrintPluginTest, AnotherVendorsMediumCarriesItsProfileFromTheCache) {
  installCatalogue();
  const std::string profile = installProfile(L"Other Paper");
  struct Case {
    const char* description;
    std::string filePath;
  };
  // A description missing from the cache is no failure: the result stays true and the label is
  // kept, with an empty filePath.
  const Case cases[] = {{"Other Paper", profile}, {"Unknown Paper", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const testing::CommandOutcome outcome = settings(
        std::string(R"({"pid":1,"mid":6,"pi":"q","mdn":"Baryta","pd":")") + c.description + "\"}");
    EXPECT_EQ(outcome.value().get("result"), kestrajson::Value(true));
    EXPECT_EQ(json(testing::readTextFile(coreSettingsFolder() + "EPLSettings.json")),
              json(R"({"printer":{"baseId":77,"dryTime":0,"feed":0,"inkDuty":0,"label":"Baryta",)"
                   R"("mediaID":99998,"platenGap":3,"profile":{"filePath":")" +
                   c.filePath + R"(","label":")" + c.description +
                   R"("},"queueName":"q","thickness":300}})"));
  }
  // The same description lookup serves the PSP file, where the path found in the cache becomes the
  // value of PROFILEPATH.
  settings(R"({"pid":1,"mid":6,"pd":"Other Paper","officialPluginID":1})");
  EXPECT_NE(testing::readTextFile(printStudioProFavoritesFolder() + "PSPSettings.xml")
                .find("<string>" + profile + "</string>"),
            std::string::npos);
}

TEST_F(PrintPluginTest, FailuresAnswerAsTheFrameDoes) {
  // Before the databases are known: nothing is written.
  EXPECT_EQ(settings(R"({"pid":1,"mid":5})").text, R"({"error":null,"value":{"result":false}})");
  EXPECT_FALSE(fs::exists(coreSettingsFolder() + "EPLSettings.json"));
  installCatalogue();
  struct Case {
    const char* body;
    int32_t status;
  };
  // No number, out of range, or no official id at all: plug-ins 1 and 2 need the number.
  const Case cases[] = {
      {R"({"pid":1,"mid":7})", 500},
      {R"({"pid":1,"mid":8,"officialPluginID":1})", 500},
      {R"({"pid":1,"mid":9,"officialPluginID":2})", 500},
      {R"({"pid":1,"mid":7,"officialPluginID":3})", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(settings(c.body).status, c.status);
  }
  EXPECT_FALSE(fs::exists(coreSettingsFolder() + "EPLSettings.json"));
  EXPECT_FALSE(fs::exists(printStudioProFavoritesFolder() + "PSPSettings.xml"));

  // A favourites folder that cannot be made (a file is in its way): false, with the path.
  fs::remove_all(userDataFolder() + "/Orvane");
  testing::writeTextFile(userDataFolder() + "/Orvane", "a file, not a folder");
  EXPECT_EQ(settings(R"({"pid":1,"mid":5})").text, R"({"error":null,"value":{"path":")" +
                                                       coreSettingsFolder() +
                                                       R"(EPLSettings.json","result":false}})");
}

TEST_F(PrintPluginTest, AFailedWriteLeavesThePreviousFavouriteWhole) {
  installCatalogue();
  const std::string path = printStudioProFavoritesFolder() + "PSPSettings.xml";
  ASSERT_EQ(settings(R"({"pid":1,"mid":5,"officialPluginID":1})").value().get("result"),
            kestrajson::Value(true));
  const std::string previous = testing::readTextFile(path);
  // The template ends before its dict is closed, so the failure comes from reading it, after the
  // destination is already settled. The answer therefore still names the path.
  testing::writeTextFile(pspTemplates + "PSPSettings.xml", "<dict><key>FavoriteInfo</key>");
  EXPECT_EQ(settings(R"({"pid":1,"mid":5,"officialPluginID":1,"pqn":"other"})").text,
            R"({"error":null,"value":{"path":")" + path + R"(","result":false}})");
  EXPECT_EQ(testing::readTextFile(path), previous);
}

TEST_F(PrintPluginTest, MediaSpecificSettings) {
  EXPECT_EQ(runCommand(PrintPlugIn_MediaSpecificSettings, methodInfo("get"), "", "{}").text,
            R"({"error":null,"value":{"result":false}})");
  installCatalogue();
  struct Case {
    const char* body;
    const char* value;
  };
  // Medium 5 has a row in t_ICCProfile, which supplies both the text and the intent 1. Medium 6
  // has none and still succeeds, with an empty text and the intent 2.
  const Case cases[] = {
      {R"({"pid":1,"mid":5})",
       R"({"additionalInfo":"Dry for a day.","renderingIntent":1,"result":true})"},
      {R"({"pid":1,"mid":6})", R"({"additionalInfo":"","renderingIntent":2,"result":true})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runCommand(PrintPlugIn_MediaSpecificSettings, methodInfo("get"), "", c.body).value(),
              json(c.value));
}

TEST_F(PrintPluginTest, SupportedPluginsAreFixed) {
  // No catalogue is installed here, so the list must not depend on the databases.
  EXPECT_EQ(
      runCommand(SupportedPrintPlugins, methodInfo("get")).text,
      R"({"error":null,"value":[{"isRunning":false,"name":"PrintPlugin 0","version":"Version 0"},)"
      R"({"isRunning":false,"name":"PrintPlugin 1","version":"Version 1"}]})");
}

TEST_F(PrintPluginTest, TerminateFindsTheApplicationByItsExactName) {
  // No display here: the programs are found, their windows are not.
  setenv("DISPLAY", "", 1);
  fs::create_directories(root.path() + "/bin");
  // Both programs run through all the checks, so a false answer for 2 or 3 comes from the name
  // looked for and not from an absent program.
  const testing::IdleProcess running(testing::idleProgram(),
                                     root.path() + "/bin/Epson Print Layout");
  const testing::IdleProcess other(testing::idleProgram(), root.path() + "/bin/CNPPLAPP.exe");
  struct Case {
    const char* body;
    bool result;
  };
  // The body is a bare plug-in number. With no kind set, 2 matches "Epson Print Layout", while 3
  // does not match the running CNPPLAPP.exe. An unlisted number and an empty body answer false
  // instead of failing.
  const Case cases[] = {{"2", true}, {"3", false}, {"1", false}, {"4", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(runCommand(PrintPlugIn_Terminate, methodInfo("put"), "", c.body).value(),
              json(std::string(R"({"result":)") + (c.result ? "true" : "false") + "}"));
  }
  // Kind 1 changes the names looked for, so the two answers swap: 3 now finds CNPPLAPP.exe and 2
  // no longer matches "Epson Print Layout".
  testing::writeTextFile(root.path() + "/vosk.json", R"({"kind":1})");
  EXPECT_EQ(runCommand(PrintPlugIn_Terminate, methodInfo("put"), "", "3").value(),
            json(R"({"result":true})"));
  EXPECT_EQ(runCommand(PrintPlugIn_Terminate, methodInfo("put"), "", "2").value(),
            json(R"({"result":false})"));
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace vlm
