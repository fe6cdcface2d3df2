// The block-map processer of the extension channel: the engine computes a map of block statistics for each picture
// into a surface of the client's. Its functions, its parameters and the description of the map's regions.
#pragma once

#include "zyl/encoder_channel.h"

namespace zyl::block_map {

using Request = encoder_channel::ParserRequest;
using encoder_channel::Result;

inline constexpr uint32_t kInterfaceVersion = 0x10002;

enum class Function : uint32_t {
  InterfaceVersion = 1,  // first.pointer: u32 that receives the version
  Create = 2,            // first.create (the selector is not read); rest.pointers.second: u64 for the handle
  SetState = 3,          // first.word: 0 idle, 1 processing
  GetParameter = 4,      // first.parameter.id; rest.pointers.second: the value
  SetParameter = 5,      // first.parameter.id; rest.value; a surface is the call's one resource
  GetLimits = 6,         // first.parameter; rest.pointers.second and third: two values
  GetValueList = 7,      // as GetLimits: a u32 count, then the values
  IsSupported = 8,       // first.parameter.id; rest.pointers.second: u32
  Preset = 9,            // first.word: 0, the only preset
  OutputFormat = 10,     // first.pointer: three OutputRegions; rest.pointers.second: u32 count, or 0
  Process = 11,          // one picture
  Destroy = 12,
};

enum class State : uint32_t { Idle = 0, Processing = 1 };

// Parameter ids; every id is below kCount.
namespace parameter {
inline constexpr uint32_t kWidth = 0;
inline constexpr uint32_t kHeight = 1;
inline constexpr uint32_t kBlockMode = 2;  // 1 full, 2 a quarter, 3 a sixteenth, 4 (HEVC) a sixty-fourth
inline constexpr uint32_t kSessionMode = 3;
inline constexpr uint32_t kOutputFlags = 4;  // bit 0 and 1: two regions; bit 2: a summary byte after them
inline constexpr uint32_t kInputPicture = 5;
inline constexpr uint32_t kSecondPicture = 6;
inline constexpr uint32_t kOutputSurface = 7;
inline constexpr uint32_t kCodec = 8;  // 0 H.264 (16 x 16 blocks), 1 HEVC (64 x 64)
inline constexpr uint32_t kQp = 9;
inline constexpr uint32_t kEngineMode = 10;
inline constexpr uint32_t kCount = 55;
}  // namespace parameter

inline constexpr uint32_t kH264Codec = 0;
inline constexpr uint32_t kHevcCodec = 1;

// What a region of the output holds, as the engine writes it.
enum class RegionKind : uint32_t { Combined = 0, First = 1, Second = 2, Summary = 4 };

// One region of the output surface.
struct OutputRegion {
  RegionKind kind;
  uint32_t offset;  // bytes from the start of the surface
  uint32_t size;
  uint8_t reserved[116];
};
ZYL_SIZE(OutputRegion, 128);
ZYL_OFFSET(OutputRegion, size, 8);

inline constexpr uint32_t kMaxOutputRegions = 3;

}  // namespace zyl::block_map
