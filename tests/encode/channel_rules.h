// What the H.264 and HEVC encoders' channels both hold to, for their channel tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "zyl/h264_encode.h"

namespace zyl::test {

// An idle encoder takes no picture and does not drain, whatever state above draining is asked for, and its preset takes
// only the values an application knows.
template <typename Function, typename Client>
void ExpectTheIdleStatesRules(Client& client) {
  using encoder_channel::Result;
  uint32_t taskId = 77;
  encoder_channel::ParserRequest encode{};
  encode.first.pointer = reinterpret_cast<uintptr_t>(&taskId);
  EXPECT_EQ(client.Call(Function::Encode, encode), Result::NotAllowedNow);
  EXPECT_EQ(taskId, 77u);
  EXPECT_EQ(client.SetState(h264_encode::State::Draining), Result::NotAllowedNow);
  EXPECT_EQ(client.SetState(h264_encode::State{7}), Result::NotAllowedNow) << "a state above 2 is draining";
  encoder_channel::ParserRequest preset{};
  preset.first.word = 7;
  EXPECT_EQ(client.Call(Function::Preset, preset), Result::InvalidArgument);
  preset.first.word = 5;
  EXPECT_EQ(client.Call(Function::Preset, preset), Result::Ok);
}

}  // namespace zyl::test
