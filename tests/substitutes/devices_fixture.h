// A fresh data root and the default simulated devices for each case of the device substitutes'
// tests; the root and any devices file in it are gone after the case.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "substitutes/devices/devices.h"

namespace vlm::testing {

class DevicesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlm-devices-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("VELMORA_ROOT", root_.c_str(), 1);
    unsetenv("VELMORA_DEVICES");
    ASSERT_EQ(VlmDevicesReset(), 0);
  }
  void TearDown() override {
    unsetenv("VELMORA_ROOT");
    VlmDevicesReset();
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

}  // namespace vlm::testing
