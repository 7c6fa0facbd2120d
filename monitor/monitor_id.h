// The identity of one monitor: its serial number and its product name, always together, so the
// two texts cannot trade places on their way to the monitor-control library.
#pragma once

#include <string>

#include "json/json.h"

namespace vlm {

// Every monitor operation of the core takes one of these instead of two loose texts. Build it
// with designated initializers (MonitorId{.serial = s, .product = p}): their order is checked
// by the compiler. The monitor-control library still takes serial, then product, as plain C
// texts; only the calls into it unpack the pair.
struct MonitorId {
  std::string serial;   // at most 8 characters
  std::string product;  // at most 16; "Unknown" stands for no monitor

  bool operator==(const MonitorId&) const = default;
};

// The monitor a PUT or POST body names: "serial" and "product" (asText, default empty).
inline MonitorId monitorFromBody(const kestrajson::Value& body) {
  return MonitorId{.serial = body.get("serial").asText(""),
                   .product = body.get("product").asText("")};
}

// The monitor GET parameters name: "Serial" and "Product" (asText, default empty).
inline MonitorId monitorFromParams(const kestrajson::Value& params) {
  return MonitorId{.serial = params.get("Serial").asText(""),
                   .product = params.get("Product").asText("")};
}

}  // namespace vlm
