// The printers-and-media answer: every catalogue printer with its supported media, their
// localized names, alternatives, localized profile descriptions marked with whether such a
// profile is installed, and the printer settings each medium requires.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/framework.h"
#include "mediadb/database.h"

namespace vlm {

// One Object per printer of the first connection, in row order:
//   {"printerID": Integer, "supportedMedia": Array or Null}
// each supported-media entry (all connections, core file first):
//   {"medium": {"id", "name", "vendorID" (String), "simulateBlackInk", "LocalizedName",
//               "officialPluginID"},
//    "alternativeMediaID": Integer (absent when there is none),
//    "profileDescriptions": Array or Null (elements not yet marked),
//    "requirements": Object of String members by Type (a later Type wins) or Null}.
// Per medium the statements run in this order: localized names, alternative, profile
// descriptions, requirements. Null when t_Printer has no row. Statement failures throw
// orvane::exception.
kestrajson::Value getPrintersMediaRels(MediaDatabase& database);
// The two ways getPrintersMediaRels reads, for tests that compare them: with one statement per
// kind of row and file (throws orvane::exception when one fails), and with the single statements
// one after the other, which define the answer.
kestrajson::Value getPrintersMediaRelsGrouped(MediaDatabase& database);
kestrajson::Value getPrintersMediaRelsStatementByStatement(MediaDatabase& database);

// {"language", "locale", "string"} per localized name of the medium (all connections, row
// order); Null when there is none.
kestrajson::Value getLocalizedMediaNames(MediaDatabase& database, int32_t mediaId);

// {"locale", "description"} per localized profile description of (printer, medium) (all
// connections, row order); Null when there is none.
kestrajson::Value getLocalizedProfileDescriptions(MediaDatabase& database, int32_t printerId,
                                                  int32_t mediaId);

// Sets "exists" on every element of every entry's "profileDescriptions" in printers (the
// getPrintersMediaRels shape): true when its "description" equals one of installed byte for
// byte, else false. Entries without an Array of descriptions are left as they are.
void markInstalledProfiles(kestrajson::Value& printers, const std::vector<std::string>& installed);

namespace bridge {

// GET: getPrintersMediaRels over the settings databases, marked against the installed
// profiles' descriptions in the current locale; null when the databases cannot be opened.
class PrintersMediaRels : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
