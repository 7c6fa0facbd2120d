// The check of a list of image paths that the user interface sends as one comma-separated text.
#pragma once

#include <string>
#include <vector>

#include "bridge/framework.h"

namespace vlm {

// Items run from the start, or from just after a comma, to the next comma or the end; the text
// after the last comma is an item only when it is not empty. "a,b" gives two items, "a," one,
// ",a" two (the first empty), "a,,b" three, "" none.
std::vector<std::string> splitImageList(const std::string& list);

namespace bridge {

// PUT body: the list as text. {"resulterr": false, "outfile": the items} when no item is empty,
// else {"resulterr": true, "outfile": one "" per empty item}; "outfile" is null for no items.
// Paths are taken as they are: no link or alias is followed.
class CheckAliasImgFile : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
