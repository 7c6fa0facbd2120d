// What the user interface needs for its usage analytics: the analytics service's two access
// values, and the refresh wizard's analytics event for one monitor.
#pragma once

#include <string>

#include "bridge/framework.h"

namespace vlm {

struct AnalyticsAccess {
  std::string measurementId;  // "G-" and ten upper-case letters and digits
  std::string apiSecret;      // 22 letters and digits
};

// The installation's analytics setting: the file "analytics.json" in the plug-ins folder's
// "com.orvane.vlm2.core" folder, members "measurementId" and "apiSecret". Both values empty when
// the file is missing or malformed or either value is not of its form. The values are never
// logged.
AnalyticsAccess readAnalyticsAccess(const std::string& pluginsFolder);

namespace bridge {

// GET: {"apisecret": ..., "measurementid": ...} from the settings of registryPath().
class GetGA4Secret : public BridgeTemplate {
 public:
  void handleGet(BridgeResult& result, const BridgeRequest& request) override;
};

// POST params: "Product", "Serial", "Action" (texts), "SensorKindID" (integer). Sends the
// refresh wizard's event for that monitor; value true.
class DispatchGARefreshEvent : public BridgeTemplate {
 public:
  void handlePost(BridgeResult& result, const BridgeRequest& request) override;
};

}  // namespace bridge
}  // namespace vlm
