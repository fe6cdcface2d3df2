// What the slice coder remembers of each macroblock: what its neighbours' syntax and the deblocking filter read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zyl::sim::h264 {

struct Mv {
  int16_t x = 0;  // quarter samples
  int16_t y = 0;
  bool operator==(const Mv&) const = default;
};

enum class MbKind : uint8_t { Uncoded, Skip, Inter, Intra, Pcm };

inline constexpr uint16_t kNoSlice = 0xFFFF;

inline uint8_t Clip1(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

struct MbInfo {
  uint16_t slice = kNoSlice;  // index of the picture's slice that coded it
  MbKind kind = MbKind::Uncoded;
  uint8_t cbpLuma = 0;
  uint8_t cbpChroma = 0;
  uint8_t chromaMode = 0;
  uint8_t qp = 0;  // QPY as the deblocking filter takes it: 0 for I_PCM
  bool lumaDcCoded = false;
  bool chromaDcCoded[2] = {};
  uint8_t lumaCount[16] = {};  // TotalCoeff of each 4x4 block, in raster order; AC only for I_16x16
  uint8_t chromaCount[2][4] = {};
  uint8_t lists = 0;  // the lists that the macroblock predicts from: 1 list 0, 2 list 1, 3 both
  Mv mv[2];           // by list
  Mv mvd[2];

  bool Uses(int list) const { return lists >> list & 1; }

  bool IsIntra() const { return kind == MbKind::Intra || kind == MbKind::Pcm; }
};

// One plane of the coded picture: a frame, or one field of it.
template <typename Sample>
struct PlaneView {
  Sample* pData = nullptr;
  ptrdiff_t pitch = 0;
  int width = 0;
  int height = 0;
  Sample* Row(int y) const { return pData + y * pitch; }
};

// The filter settings of one slice.
struct DeblockSettings {
  bool enabled = true;
  bool sliceEdges = true;  // also the edges with macroblocks of other slices
  int filterOffsetA = 0;
  int filterOffsetB = 0;
  int chromaQpIndexOffset = 0;
};

struct DeblockPicture {
  PlaneView<uint8_t> luma;
  PlaneView<uint8_t> chroma;  // Cb and Cr interleaved; width in samples of one component
  int widthInMbs = 0;
  int heightInMbs = 0;
  bool field = false;
  std::span<const MbInfo> mbs;
  std::span<const DeblockSettings> slices;
};

// The in-loop filter of 8.7 over every coded macroblock, in raster order.
void Deblock(const DeblockPicture& picture);

}  // namespace zyl::sim::h264
