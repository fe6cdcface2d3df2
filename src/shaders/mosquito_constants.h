// What the mosquito-noise filters and their programs agree on. The pixel filter's maps are byte maps packed into
// buffers of words: the edge, block and gain maps at full resolution with a pitch of `edgePitch` bytes, the flag and
// mosquito maps at half resolution with a pitch of `flagPitch` bytes. The spectral filter's buffers hold a window of
// 256 x 256 f32, its spectrum of 256 rows of 128 complex f32, and a profile of 256 f32.
#pragma once

#include <array>
#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

// The second constant buffers of the pixel filter, by byte offset; pitches and widths count words.
struct MosquitoPixelClassifyConstants {
  uint32_t reserved0[16];
  int32_t activeLevel;  // a 2 x 2 cell whose range exceeds this holds ringing or texture
  uint32_t reserved1[3];
  int32_t edgeLevel;  // a pixel whose range reaches this is an edge, which the remover leaves
  uint32_t reserved2[3];
  int32_t strongLevel;  // a cell whose range reaches this is an edge that rings
  uint32_t reserved3[3];
  uint32_t words;
  uint32_t reserved4[3];
  uint32_t missing;  // pixels that the last word lacks
  uint32_t reserved5[3];
  uint32_t height;
  uint32_t reserved6[3];
  uint32_t sourcePitch;
  uint32_t reserved7[3];
  uint32_t edgePitch;
  uint32_t reserved8[3];
  uint32_t flagPitch;
};
ZYL_OFFSET(MosquitoPixelClassifyConstants, activeLevel, 0x40);
ZYL_OFFSET(MosquitoPixelClassifyConstants, edgeLevel, 0x50);
ZYL_OFFSET(MosquitoPixelClassifyConstants, flagPitch, 0xC0);

// The eight fixed settings of the block pass, in their order.
struct MosquitoBlockSettings {
  float activeLevel = 7.0f;   // a pixel of this range or more is busy
  float strongLevel = 35.0f;  // a pixel of this range or more lies on an edge
  uint32_t strongPixels = 8;  // a block with this many edge pixels rings
  uint32_t blockSize = 8;
  float ringingGain = 1.0f;  // of a block that rings
  float otherGain = 0.3f;    // of one that does not
  float busyFrom = 8.0f;     // mean range of a block's other pixels from which its gain falls ...
  float busyFactor = 4.0f;   // ... to 0 at this many times that
};

struct MosquitoBlockClassifyConstants {
  uint32_t reserved0[8];
  uint32_t words;
  uint32_t reserved1[3];
  uint32_t height;
  uint32_t reserved2[3];
  uint32_t rowWords;
  uint32_t reserved3[3];
  uint32_t edgePitch;
  uint32_t reserved4[3];
  struct {
    uint32_t value;  // f32 or u32, as `MosquitoBlockSettings` has it
    uint32_t reserved[3];
  } settings[8];
};
ZYL_OFFSET(MosquitoBlockClassifyConstants, words, 0x20);
ZYL_OFFSET(MosquitoBlockClassifyConstants, edgePitch, 0x50);
ZYL_OFFSET(MosquitoBlockClassifyConstants, settings, 0x60);

struct MosquitoSectorClassifyConstants {
  uint32_t reserved0[8];
  uint32_t words;  // of the half-resolution maps
  uint32_t reserved1[3];
  uint32_t height;  // half-resolution rows
  uint32_t reserved2[3];
  uint32_t flagPitch;
  uint32_t reserved3[7];
  uint32_t mosquitoPitch;
  uint32_t reserved4[3];
  // The fewest edge cells near a cell, then the busy cells near it from which its ringing is typical, from which it
  // looks busier than ringing, and from which it is texture.
  int32_t sectors[4][4];
};
ZYL_OFFSET(MosquitoSectorClassifyConstants, words, 0x20);
ZYL_OFFSET(MosquitoSectorClassifyConstants, mosquitoPitch, 0x60);
ZYL_OFFSET(MosquitoSectorClassifyConstants, sectors, 0x70);

struct MosquitoMaximumConstants {
  uint32_t reserved0[12];
  uint32_t words;
  uint32_t reserved1[3];
  uint32_t height;
  uint32_t reserved2[3];
  uint32_t edgePitch;
  uint32_t reserved3[3];
  uint32_t flagPitch;
  uint32_t reserved4[3];
  uint32_t gainPitch;
  uint32_t reserved5[3];
  int32_t edgeLevel;
  uint32_t reserved6[7];
  uint32_t blockPitch;
};
ZYL_OFFSET(MosquitoMaximumConstants, words, 0x30);
ZYL_OFFSET(MosquitoMaximumConstants, edgeLevel, 0x80);
ZYL_OFFSET(MosquitoMaximumConstants, blockPitch, 0xA0);

// The remover's rectangle starts at word `left` of row `top`; the offsets are the words at which it starts in each
// buffer, and the input, gain and output pitches count words.
struct MosquitoRemoveConstants {
  uint32_t reserved0[4];
  uint32_t sourceOffset;
  uint32_t reserved1[7];
  uint32_t gainOffset;
  uint32_t reserved2[11];
  uint32_t outputOffset;
  uint32_t reserved3[3];
  uint32_t words;
  uint32_t reserved4[3];
  uint32_t height;
  uint32_t reserved5[3];
  uint32_t sourcePitch;
  uint32_t reserved6[3];
  uint32_t gainPitch;
  uint32_t reserved7[3];
  uint32_t outputPitch;
  uint32_t reserved8[3];
  float gain;
  uint32_t reserved9[3];
  uint32_t shapes;  // where the pass's rows of spatial weights begin in the weight table, in floats
  uint32_t reserved10[3];
  uint32_t mode;  // 1 shows the gain map instead
  uint32_t reserved11[3];
  uint32_t left;
  uint32_t reserved12[3];
  uint32_t top;
};
ZYL_OFFSET(MosquitoRemoveConstants, sourceOffset, 0x10);
ZYL_OFFSET(MosquitoRemoveConstants, gainOffset, 0x30);
ZYL_OFFSET(MosquitoRemoveConstants, outputOffset, 0x60);
ZYL_OFFSET(MosquitoRemoveConstants, gain, 0xC0);
ZYL_OFFSET(MosquitoRemoveConstants, mode, 0xE0);
ZYL_OFFSET(MosquitoRemoveConstants, top, 0x100);

inline constexpr uint32_t kMosquitoRemoveShowGain = 1;
// The weight table: the range weights for differences of 0 to 31 levels, then the spatial weights of the two passes,
// a row {centre, inner ring, outer ring} for each quarter of the gain.
inline constexpr uint32_t kMosquitoWeights = 32;
inline constexpr uint32_t kMosquitoWeightTableFloats = 64;
inline constexpr int kMosquitoShapeRows = 4;
inline constexpr uint32_t kMosquitoFirstPassShapes = 32;
inline constexpr uint32_t kMosquitoSecondPassShapes = 48;
// The texture-info buffer: the largest gain that the last frame's maps hold, 0 to 1, then what the CPU put there.
inline constexpr uint32_t kMosquitoTextureInfoWords = 10;

// The spectral test looks at a window of the luma of this size, whatever the frame's.
inline constexpr uint32_t kSpectralWindow = 256;
inline constexpr uint32_t kSpectralBins = kSpectralWindow / 2;  // complex bins kept per row; bin 0 holds 128 too
// The unit of the spectral profile, in squared levels of a row's transform. The CPU reads the profile through
// log(p + 2^-23), so the unit decides which bins count as empty: at 2^-37 a bin reaches that floor with the power of
// a sine of amplitude 2 levels ((2 x 256 / 4)^2 = 2^14 through the Hann taper). MPEG-2 at q 20 leaves half of that or
// less above half the band, where the profile then lies flat; camera footage keeps about that much, and its profile
// still falls. In squared levels the floor never acts, and no compressed video passes the dip test.
inline constexpr float kSpectralProfileUnit = 0x1p-37f;

struct SpectralHighPassConstants {
  uint32_t reserved0[4];
  uint32_t pitch;  // bytes
  uint32_t reserved1[3];
  uint32_t width;
  uint32_t reserved2[3];
  uint32_t height;
  uint32_t reserved3[3];
  uint32_t window;
  uint32_t reserved4[3];
  uint32_t reserved5;
};
ZYL_OFFSET(SpectralHighPassConstants, pitch, 0x10);
ZYL_OFFSET(SpectralHighPassConstants, width, 0x20);
ZYL_OFFSET(SpectralHighPassConstants, window, 0x40);

// The radix-4 FFT of 256 points runs four stages, of spans 4, 16, 64 and 256. For the span N, factors k = 0 to N/4 - 1
// each hold W^k, W^2k and W^3k, W = e^(-2 pi i / N), as {cos, -sin}.
inline constexpr uint32_t kTwiddleFactors = 3 + 12 + 48 + 192;
struct Complex32 {
  float re = 0, im = 0;
};
using TwiddleTable = std::array<Complex32, kTwiddleFactors>;
const TwiddleTable& Twiddles();
// Where the factors of the stage of span `span` start.
constexpr uint32_t TwiddleStart(uint32_t span) { return span == 4 ? 0 : span == 16 ? 3 : span == 64 ? 15 : 63; }

}  // namespace zyl
