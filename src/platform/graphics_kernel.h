// The way to a display adapter's kernel-mode driver that needs no host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zyl::platform {

struct PciLocation {
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;

  friend bool operator==(const PciLocation&, const PciLocation&) = default;
};

// The adapter's key below the device-class key of the registry.
std::optional<std::string> FindDisplayDriverKey(PciLocation location);

class KernelAdapter {
 public:
  // Null when no adapter lies there.
  static std::unique_ptr<KernelAdapter> Open(PciLocation location);
  virtual ~KernelAdapter() = default;

  virtual bool QueryPrivateInfo(std::span<std::byte> info) = 0;
  virtual bool Escape(std::span<std::byte> data) = 0;
};

struct DisplaySource {
  uint32_t id = 0;
  bool adapterClosed = true;
};

// Opens the adapter behind a display name, reads its video-present source and closes it again.
std::optional<DisplaySource> QueryDisplaySource(const std::string& displayName);

}  // namespace zyl::platform
