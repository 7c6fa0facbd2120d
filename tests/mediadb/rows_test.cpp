// The table-driven row mapper: each kind read as the row's own readers read it, nested members,
// absent columns, table order, and no rows at all.
#include "mediadb/rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vlm {
namespace {

using enum ColumnKind;

Row row(std::vector<std::string> columns, std::vector<std::string> values) {
  return Row(std::make_shared<const std::vector<std::string>>(std::move(columns)),
             std::move(values));
}

TEST(RowsTest, MapsEachFieldByItsKind) {
  // clang-format off
  constexpr ColumnField kFields[] = {
      {"name",    "Name",  Text},
      {"count",   "Count", Integer},
      {"at.x",    "X",     Real},
      {"at.y",    "Y",     Real},
      {"missing", "None",  Integer},
      {"blank",   "None",  Text},
      {"wrong",   "Name",  Integer},
  };
  // clang-format on
  const Row r = row({"Count", "Name", "X", "Y"}, {"42", "PRO-1000", "0.3457", ""});
  kestrajson::Value object;
  mapRow(r, kFields, object);
  // Members come out in key order; a real keeps its point, so the kinds show.
  EXPECT_EQ(kestrajson::toText(object),
            R"({"at":{"x":0.34570000000000001,"y":0.0},"blank":"","count":42,"missing":0,)"
            R"("name":"PRO-1000","wrong":0})");
}

TEST(RowsTest, MapsRowsInOrderAndNoRowsToNull) {
  constexpr ColumnField kFields[] = {{"id", "id", Integer}};
  EXPECT_TRUE(mapRows({}, kFields).isNull());
  const std::vector<Row> rows = {row({"id"}, {"2"}), row({"id"}, {"1"})};
  EXPECT_EQ(kestrajson::toText(mapRows(rows, kFields)), R"([{"id":2},{"id":1}])");
}

}  // namespace
}  // namespace vlm
