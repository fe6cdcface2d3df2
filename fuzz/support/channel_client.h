// What an application of the extension channel keeps: the channel of its parser code, its own memory that requests may
// point at, and the handles that the driver gave it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/support/input.h"
#include "sim/host/host.h"
#include "zyl/decode_profiles.h"

namespace zyl::fuzz {

// The client's memory that requests may point at; pointers of any other value would be the application's own crash.
struct Scratch {
  alignas(8) std::array<uint8_t, 4096> bytes{};
  uint64_t Address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

// The channel answers in the request record, so what the call itself returns is of no interest.
class ExtensionChannel {
 public:
  ExtensionChannel(sim::Host& host, uint32_t parserCode)
      : m_pChannel(host.OpenChannel(profile::kExtensionChannel, parserCode)) {}

  template <typename Request>
  void Send(Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    static_cast<void>(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}));
  }

 private:
  std::unique_ptr<sim::HostChannel> m_pChannel;
};

// One that the driver gave, or now and then a number of the application's own.
inline uint64_t PickHandle(Input& input, std::vector<uint64_t>& given) {
  if (given.empty() || input.Misbehaves()) return input.Raw<uint64_t>();
  return input.Pick(given);
}

// A function that the channel does not serve, past the last one it does or now and then any at all; none where the
// input names one that it serves.
template <typename Function>
std::optional<Function> UnservedFunction(Input& input, Function first, Function last) {
  const auto function = input.Or(Function{static_cast<uint32_t>(last) + 1});
  if (function >= first && function <= last) return std::nullopt;
  return function;
}

}  // namespace zyl::fuzz
