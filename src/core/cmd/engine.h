// The engine slots of a device. Each has one command buffer.
#pragma once

#include <cstdint>

namespace zyl {

// The slots without a name are further rings of the encode engines, known by number to the hosts' tables.
enum class Engine : uint32_t {
  Graphics = 0,  // shaders, blits and compute
  Decode = 1,
  Lanth = 4,
  LanthLowLatency = 6,
  Jpeg = 8,
  LanthQueue = 9,
  LanthQueueLowLatency = 11,
  KestoEncode = 12,
  KestoEncodeAlternate = 13,
  OrvaEncode = 14,
  Enhancement = 17,
  SecondDecode = 18,
  SecondJpeg = 19,
  JpegEncode = 20,
  SecondOrvaEncode = 21,
};

inline constexpr uint32_t kEngineCount = 24;

// Whether the slot is a ring of the older encode engine.
constexpr bool IsLanthEngine(Engine engine) {
  const auto slot = static_cast<uint32_t>(engine);
  return (slot >= 4 && slot <= 6) || (slot >= 9 && slot <= 11);
}

// Which part of the video core serves a slot, as the kernel-mode driver's scheduler numbers them.
enum class EngineNodeType : uint32_t { None = 0, Decode = 1, Encode = 2, Jpeg = 3 };

constexpr EngineNodeType GetEngineNodeType(Engine engine) {
  constexpr uint32_t kRingsPerEncoder = 3;
  const auto isRingOf = [engine](Engine first) {
    return static_cast<uint32_t>(engine) - static_cast<uint32_t>(first) < kRingsPerEncoder;
  };
  if (isRingOf(Engine::OrvaEncode) || isRingOf(Engine::SecondOrvaEncode)) return EngineNodeType::Encode;
  if (engine == Engine::SecondJpeg || engine == Engine::JpegEncode) return EngineNodeType::Jpeg;
  return engine == Engine::SecondDecode ? EngineNodeType::Decode : EngineNodeType::None;
}

}  // namespace zyl
