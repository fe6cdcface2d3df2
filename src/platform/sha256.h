// The SHA-256 digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zyl::platform {

using Sha256Digest = std::array<uint8_t, 32>;

std::optional<Sha256Digest> Sha256(std::span<const std::byte> data);

}  // namespace zyl::platform
