// A fixture with the library attached and the log channel open, so that reports can be read back.
#pragma once

#include <gmock/gmock.h>

#include "platform/control.h"
#include "runtime/library.h"
#include "runtime/telemetry.h"
#include "sim/kernel/log_device.h"

namespace zyl {

inline constexpr platform::PciLocation kAdapter{.bus = 3, .device = 1, .function = 0};

class Logged : public testing::Test {
 protected:
  Logged() {
    platform::control::Reset();
    OnLoaderCall(LoaderReason::ProcessAttach);
    EXPECT_EQ(TelemetryLog::Open(kAdapter), LogStatus::Ok);
  }

  ~Logged() override {
    OnLoaderCall(LoaderReason::ProcessDetach);
    EXPECT_THAT(device.TakeAssertions(), testing::IsEmpty());
    TelemetryLog::Close();
    EXPECT_EQ(platform::control::OpenDeviceCount(), 0u);
  }

  void ExpectAssertion(const std::string& text) {
    EXPECT_THAT(device.TakeAssertions(), testing::ElementsAre(testing::HasSubstr(text)));
  }

  sim::LogDevice device{kAdapter};
};

}  // namespace zyl
