// The analytics access values and the refresh analytics event. The access values are settings
// of the installation rather than program text, so a build never carries the product's own.
#include "update/analytics.h"

#include "bridge/paths.h"
#include "bridge/setup.h"
#include "calibration/snapshot.h"
#include "platform/system.h"

namespace vlm {
namespace {

// The setting holds two short texts; anything much larger is not it.
constexpr size_t kLargestSetting = 64 * 1024;

bool upperOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool letterOrDigit(char c) {
  return upperOrDigit(c) || (c >= 'a' && c <= 'z');
}

template <typename Allowed>
bool consistsOf(const std::string& text, size_t from, Allowed allowed) {
  for (size_t i = from; i < text.size(); ++i) {
    if (!allowed(text[i])) return false;
  }
  return true;
}

bool measurementIdForm(const std::string& id) {
  return id.size() == 12 && id.compare(0, 2, "G-") == 0 && consistsOf(id, 2, upperOrDigit);
}

bool apiSecretForm(const std::string& secret) {
  return secret.size() == 22 && consistsOf(secret, 0, letterOrDigit);
}

}  // namespace

AnalyticsAccess readAnalyticsAccess(const std::string& pluginsFolder) {
  if (pluginsFolder.empty()) return {};
  const std::string path =
      joinPath(joinPath(pluginsFolder, "com.orvane.vlm2.core"), "analytics.json");
  std::string content;
  Value settings;
  std::string ignored;
  if (!sys::readFile(path, content, kLargestSetting) ||
      !kestrajson::parse(content, settings, ignored))
    return {};
  const Value& id = settings.get("measurementId");
  const Value& secret = settings.get("apiSecret");
  if (!id.isString() || !secret.isString()) return {};
  if (!measurementIdForm(id.textValue()) || !apiSecretForm(secret.textValue())) return {};
  return {id.textValue(), secret.textValue()};
}

namespace bridge {

void GetGA4Secret::handleGet(BridgeResult& result, const BridgeRequest&) {
  const AnalyticsAccess access = readAnalyticsAccess(registryPath());
  result.value["apisecret"] = access.apiSecret;
  result.value["measurementid"] = access.measurementId;
}

void DispatchGARefreshEvent::handlePost(BridgeResult& result, const BridgeRequest& request) {
  const Value& params = request.params;
  const MonitorId monitor = monitorFromParams(params);
  const std::string action = params.get("Action").asText("");
  const int32_t sensorKind = params.get("SensorKindID").asInt(0);
  result.value = sendRefreshWizardEvent(monitor, action, sensorKind);
}

}  // namespace bridge
}  // namespace vlm
