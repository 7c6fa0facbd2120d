// The image list check: splitting and sorting items into usable and failed ones.
#include "update/image_alias.h"

namespace vlm {

// Cuts the text at its commas; the PUT handler then sorts the items into two lists and answers
// with just one of them.
std::vector<std::string> splitImageList(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    if (comma == std::string::npos) break;
    items.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < list.size()) items.push_back(list.substr(start));
  return items;
}

namespace bridge {

void CheckAliasImgFile::handlePut(BridgeResult& result, const BridgeRequest& request) {
  Value usable;
  Value failed;
  for (const std::string& item : splitImageList(request.body.asText(""))) {
    if (item.empty()) {
      failed.append(Value(""));
      continue;
    }
    usable.append(Value(item));
  }
  // The failed list stays null until an empty item is appended, so this doubles as the error flag.
  // One empty item is enough to leave the usable ones out of the answer.
  const bool anyFailed = !failed.isNull();
  result.value["outfile"] = anyFailed ? failed : usable;
  result.value["resulterr"] = anyFailed;
}

}  // namespace bridge
}  // namespace vlm
