// What the tool tells an encoder so that a player takes the stream as the input was: the size to code, the frame
// rate that the timing information carries, and the least level that holds the stream.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/zyl/process_input.h"
#include "zyl/hevc_encode.h"

namespace zyl::tool {

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The input's visible size in whole chroma samples, which the encoder codes in whole blocks and crops back to. A 4:2:0
// stream crops in whole chroma samples, of each field where it codes fields, so an odd width or height, or a height of
// interlaced frames that is no multiple of 4, plays up to that much larger, and the tool says so.
PictureSize SizeToCode(const InputFrame& frame);

// The input's frame rate, or 30 frames a second where the input names none.
sim::Rational StreamRate(sim::Rational rate);

// What a rate control of terms of at most `most` each follows of `rate`: the rate itself where its terms fit, and else
// the nearest rate whose terms do (the best rational approximation). Throws where the rate lies beyond 1/most to most
// frames a second, naming that range.
sim::Rational WithinTerms(sim::Rational rate, uint32_t most);

// The peak rate that the tool allows a stream held to `bitRate`: single pictures may take twice their share, as a
// buffer of about a second allows. 0 without a rate.
uint64_t PeakBitRate(std::optional<uint32_t> bitRate);

// The size that both HEVC encoders code `picture` at: whole blocks 64 wide and 16 high, cropped back by the
// conformance window.
PictureSize HevcCodedSize(PictureSize picture);

// What an H.264 stream asks of a decoder, in the terms of the level limits (ITU-T H.264 Annex A).
struct H264Demands {
  PictureSize picture;  // the frame's, of both fields when `fields`
  bool fields = false;
  sim::Rational rate;            // frames a second
  uint32_t referenceFrames = 1;  // max_dec_frame_buffering
  uint64_t peakBitRate = 0;      // bits a second; 0 where the rate is not held
};

// The least level_idc whose limits hold the stream, or 0 where no level does.
uint32_t LeastH264Level(const H264Demands& demands);

// The same for HEVC's Main tier (ITU-T H.265 Annex A), of the coded size (pic_width and pic_height_in_luma_samples).
struct HevcDemands {
  PictureSize picture;
  sim::Rational rate;
  uint64_t peakBitRate = 0;
};
uint32_t LeastHevcLevel(const HevcDemands& demands);

// The VUI aspect group of samples `sampleAspect` wide for each high, as an extended ratio in the group's 16-bit words
// (ITU-T H.264 Table E-1, which HEVC shares); nothing where the input does not say.
std::optional<h264_encode::VuiAspectRatio> AspectGroup(sim::Rational sampleAspect);

// The VUI video-signal group of input that a player would otherwise take for studio-range BT.601 or BT.709: video
// format 5 (unspecified), the full-range flag, and for BT.2020 its colour description (ITU-T H.273: primaries and
// matrix 9, transfer 16 for PQ, 18 for HLG, else 1). Nothing for what a stream without the group means.
std::optional<h264_encode::VuiVideoSignal> SignalGroup(sim::ColorSpace colorSpace);

// The VUI chroma-location group of input whose chroma does not lie where a stream without the group puts it, midway
// between the first two luma samples of a row's pair (ITU-T H.264 Figure E-1, which HEVC shares): type 1 for chroma
// in the middle of the four, 2 for chroma on the top left one, for both fields.
std::optional<h264_encode::VuiChromaLocation> ChromaGroup(sim::ChromaSiting siting);

// Where an encoder writes no chroma location, a player takes the chroma for sited on the left: says so of input
// whose chroma is sited otherwise.
void NoteChromaIsLost(sim::ChromaSiting siting, const char* encoder);

// Where an encoder writes no video signal, a player takes studio range and BT.601 or BT.709 colours: says so of
// input that is otherwise.
void NoteSignalIsLost(sim::ColorSpace colorSpace, const char* encoder);

// Where an encoder writes no aspect ratio, a player takes square samples: says so of an input whose are not.
void NoteAspectIsLost(sim::Rational sampleAspect, const char* encoder);

// Timing information of a stream at `rate`, whose pictures each last one frame.
h264_encode::VuiTiming H264Timing(sim::Rational rate);
hevc_encode::VuiTiming HevcTiming(sim::Rational rate);

}  // namespace zyl::tool
