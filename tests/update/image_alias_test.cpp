// The image list check: the splitting rules and the two answers.
#include "update/image_alias.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/exports.h"
#include "support/command_fixture.h"

namespace vlm {
namespace {

using testing::json;
using testing::methodInfo;
using testing::runCommand;

// A comma ends an item, and what follows the last comma counts only if it is not empty. So "a,"
// gives one item, "," one empty item and ",," two, while ",a" starts with an empty one. Blanks
// stay part of the item, as " a , b " shows.
TEST(ImageListTest, SplitsAtEveryComma) {
  struct Case {
    const char* list;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a,b", {"a", "b"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"", {}},
      {",", {""}},
      {",,", {"", ""}},
      {"a", {"a"}},
      {" a , b ", {" a ", " b "}},
      {"/img/a b.png,C:/x.tif", {"/img/a b.png", "C:/x.tif"}},
  };
  for (const Case& row : cases)
    EXPECT_EQ(splitImageList(row.list), row.items) << '"' << row.list << '"';
}

TEST(CheckAliasImgFileTest, AnswersUsableOrFailedItems) {
  struct Case {
    const char* body;  // the request body text as the host sends it
    const char* value;
  };
  // One empty item turns the answer into a failure, and outfile then lists the empty items instead
  // of the usable ones: "a,,b," splits into a, an empty item and b, so it answers [""]. An empty
  // list gives null, not an empty array, and is no error. The bare number 12 is taken as its text.
  const Case cases[] = {
      {R"("a.png,b.tif")", R"({"outfile":["a.png","b.tif"],"resulterr":false})"},
      {R"(",a.png")", R"({"outfile":[""],"resulterr":true})"},
      {R"("a.png,")", R"({"outfile":["a.png"],"resulterr":false})"},
      {R"("a,,b,")", R"({"outfile":[""],"resulterr":true})"},
      {R"(",,")", R"({"outfile":["",""],"resulterr":true})"},
      {R"("")", R"({"outfile":null,"resulterr":false})"},
      {"", R"({"outfile":null,"resulterr":false})"},
      {"12", R"({"outfile":["12"],"resulterr":false})"},
      // Links and aliases are not followed, and nothing is looked up.
      {R"("/no/such/alias.lnk")", R"({"outfile":["/no/such/alias.lnk"],"resulterr":false})"},
  };
  for (const Case& row : cases) {
    const auto outcome = runCommand(CheckAliasImgFile, methodInfo("PUT"), "", row.body);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.value(), json(row.value)) << row.body;
  }
  // The body would be accepted with PUT, so the 405 comes from the method alone.
  EXPECT_EQ(runCommand(CheckAliasImgFile, methodInfo("GET"), "", R"("a")").status, 405);
}

}  // namespace
}  // namespace vlm
