// What the channel tests of the engines' other paths share: a log of the commands that the stand-in engine took,
// filled on whichever thread runs the work, and the pictures that a test hands to the channel.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sim/host/host.h"

namespace zyl::test {

template <typename Command>
class CommandLog {
 public:
  // For the engine's listener; the log must outlive the engine's use of it.
  auto Listener() {
    return [this](const Command& command) {
      const std::scoped_lock lock(m_mutex);
      m_commands.push_back(command);
    };
  }
  std::vector<Command> Get() {
    const std::scoped_lock lock(m_mutex);
    return m_commands;
  }
  void Clear() {
    const std::scoped_lock lock(m_mutex);
    m_commands.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Command> m_commands;
};

// NV12 pictures that live as long as this object.
class TestPictures {
 public:
  explicit TestPictures(sim::Host& host) : m_host(host) {}
  std::vector<sim::HostSurface*> Make(size_t count, uint32_t width = 64, uint32_t height = 32) {
    std::vector<sim::HostSurface*> pictures;
    for (size_t i = 0; i < count; ++i) {
      pictures.push_back(
          m_pictures.emplace_back(m_host.CreateSurface({.format = sim::Format::Nv12, .width = width, .height = height}))
              .get());
    }
    return pictures;
  }
  void Clear() { m_pictures.clear(); }

 private:
  sim::Host& m_host;
  std::vector<std::unique_ptr<sim::HostSurface>> m_pictures;
};

}  // namespace zyl::test
