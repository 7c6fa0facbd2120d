// Row-to-object mappings as tables: which member of an answer's object takes which column of a
// catalogue row, read as what kind of value. A lookup whose objects are its row's columns names
// its table and calls mapRows instead of writing one assignment a member; a lookup that also
// computes members maps the columns with mapRow and adds the rest itself.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "mediadb/database.h"

namespace vlm {

enum class ColumnKind {
  Integer,  // Row::integer: a 32-bit integer, 0 for an empty or unreadable text
  Real,     // Row::real
  Text,     // the text as it is, empty for NULL
};

struct ColumnField {
  // The member of the answer; "a.b" is member b of the object in member a.
  std::string_view member;
  std::string_view column;
  ColumnKind kind;
};

// Sets every field's member of object from row, in table order.
inline void mapRow(const Row& row, std::span<const ColumnField> fields, kestrajson::Value& object) {
  for (const ColumnField& field : fields) {
    kestrajson::Value* target = &object;
    std::string_view member = field.member;
    for (size_t dot = member.find('.'); dot != std::string_view::npos; dot = member.find('.')) {
      target = &(*target)[member.substr(0, dot)];
      member.remove_prefix(dot + 1);
    }
    kestrajson::Value& value = (*target)[member];
    switch (field.kind) {
      case ColumnKind::Integer:
        value = kestrajson::Value(row.integer(field.column));
        break;
      case ColumnKind::Real:
        value = kestrajson::Value(row.real(field.column));
        break;
      case ColumnKind::Text:
        value = kestrajson::Value(row.text(field.column));
        break;
    }
  }
}

// One object per row in row order; Null (not an empty Array) when there is no row, as the list
// commands answer.
inline kestrajson::Value mapRows(const std::vector<Row>& rows,
                                 std::span<const ColumnField> fields) {
  kestrajson::Value objects;
  for (const Row& row : rows) {
    kestrajson::Value object;
    mapRow(row, fields, object);
    objects.append(std::move(object));
  }
  return objects;
}

}  // namespace vlm
