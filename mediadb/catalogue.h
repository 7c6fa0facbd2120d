// The catalogue commands: vendors, viewing lights, printers with their print plug-ins, white
// points, product properties, the printers a media plug-in supports, and re-reading which
// settings database files the database folder holds.
#pragma once

#include <cstdint>
#include <map>

#include "bridge/framework.h"
#include "mediadb/database.h"

namespace vlm {

// Lookups behind the list commands. Each answers an Array in row order, or Null when its
// statement yields no row. Statement failures throw orvane::exception.
// {"id","name"} per t_Vendor row, first connection.
kestrajson::Value getVendors(MediaDatabase& database);
// {"id","name","vendorID"} per t_Lighting row, first connection.
kestrajson::Value getLightings(MediaDatabase& database);
// {"id","driverName","vendorID","destinationID","officialPluginID","PrinterID"} per printer
// and plug-in pair, first connection.
kestrajson::Value getSupportedPrinters(MediaDatabase& database);
// {"lightingID","mediaID","whitePoint":{"x","y"}} per white point, all connections.
kestrajson::Value getWhitePoints(MediaDatabase& database);
// {"PrinterID","OfficialPluginID"} per row of the plug-in database's t_OfficialMediaID for the
// OS selector; a row without a plug-in id gets 1 when the printer's vendor (from vendorOf) is
// 1, else 2.
kestrajson::Value getPluginOfficialMedia(MediaDatabase& pluginDatabase, int32_t selector,
                                         const std::map<int32_t, int32_t>& vendorOf);

namespace bridge {

// GET commands answering their lookup, or null when the settings databases cannot be opened.
class Vendors : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

class SupportedLights : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

class SupportedPrinters : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

class WhitePoints : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// The property list Object ({Key: Value}), null when empty or unopenable.
class PropertyList : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// GET, params {"dbFilePath": <media plug-in database>}: the printers that plug-in database
// lists for this OS. When the settings databases do not open, logs "db open err", rebuilds the
// settings database list from the registry path and tries once more; null when that fails too
// or when the plug-in database does not open ("plugindb open err" logged).
class GetMediaPluginSupportedPrinters : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// PUT: rebuilds the settings database list from the registry path's "db" folder; always
// {"result":true}.
class UpdateDBFilesList : public BridgeTemplate {
 public:
  void handlePut(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
