// A simulated display driver with a started Zyl device, as an application would use it. Both Direct3D hosts offer this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/picture.h"
#include "zyl/d3d11/resources.h"
#include "zyl/d3d11/video_processor.h"
#include "zyl/decoder_config.h"
#include "zyl/guid.h"
#include "zyl/result.h"

namespace zyl::sim {

// Thrown by whatever the driver refuses.
class DriverError : public std::runtime_error {
 public:
  DriverError(const std::string& action, HResult result);
  HResult Result() const { return m_result; }

 private:
  HResult m_result;
};

// The action is only made into a text when the driver refuses.
void ThrowIfFailed(HResult result, std::string_view action);

// Surfaces

struct SurfaceDesc {
  Format format = Format::Nv12;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t slices = 1;
  bool decodeTarget = false;
  bool swapChain = false;  // an NV12 swap chain has no fields and is laid out for the display
};

// One picture in video memory: a surface, or one slice of an array. Fresh memory is poisoned.
class HostSurface {
 public:
  virtual ~HostSurface() = default;

  virtual const SurfaceDesc& Desc() const = 0;
  virtual HostSurface& Slice(uint32_t index) = 0;

  // The video memory itself, after all work that was asked for has run.
  virtual PictureView Map() = 0;

  void Upload(const Picture& picture);
  Picture ReadBack() { return Picture(Map()); }
};

// Decoding

using BufferType = dxx::BufferType;

struct DecoderDesc {
  Guid profile;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::Nv12;
  std::optional<DecoderConfig> config;  // the first that the driver offers, unless given
};

// One DXVA buffer of a picture.
struct DecodeBuffer {
  BufferType type = BufferType::None;
  std::span<const uint8_t> data;
  uint32_t firstMacroblock = 0;
  uint32_t macroblockCount = 0;
  std::optional<uint32_t> claimedSize;  // what the application says the buffer holds, when that is not the truth
};

// How many buffers of the same type come before this one in a call: a host keeps one resource for each.
uint32_t OrdinalOf(std::span<const DecodeBuffer> buffers, size_t index);

class HostDecoder {
 public:
  virtual ~HostDecoder() = default;

  virtual void BeginFrame(HostSurface& target) = 0;
  // The application's own part of a submission: it takes a buffer of each kind from the driver and writes the data
  // into it.
  virtual void Write(std::span<const DecodeBuffer> buffers) = 0;
  // Hands the driver the buffers of the last `Write`.
  virtual void SubmitWritten() = 0;
  virtual void EndFrame() = 0;
  // Fills `reports` with the codec's DXVA status records.
  virtual void ReadStatus(std::span<uint8_t> reports) = 0;
  // From now on the targets have this size and format.
  virtual void SetDownsampling(Format format, uint32_t width, uint32_t height) = 0;

  void Submit(std::span<const DecodeBuffer> buffers);
  void Decode(HostSurface& target, std::span<const DecodeBuffer> buffers);
};

// Video processing

using ColorSpace = DxgiColorSpace;
using dxx::FrameFormat;
using dxx::Hdr10Metadata;
using dxx::Rational;
using dxx::Rotation;
using dxx::StereoFormat;

struct ProcessorDesc {
  uint32_t inputWidth = 0;
  uint32_t inputHeight = 0;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  FrameFormat frameFormat = FrameFormat::Progressive;
  Rational inputRate = {30, 1};
  Rational outputRate = {30, 1};
  uint32_t rateConversion = 0;
};

// How many frames around the current one a blit should be given.
struct ReferenceCounts {
  uint32_t past = 0;
  uint32_t future = 0;
};

struct ProcAmp {
  float brightness = 0;
  float contrast = 1;
  float hue = 0;  // degrees
  float saturation = 1;
};

struct LumaKey {
  float lower = 0, upper = 0;  // 0 to 1
};

// What is left out is the whole surface, and BT.709 (studio-range YUV or full-range RGB).
struct BlitStream {
  HostSurface* pSurface = nullptr;
  std::vector<HostSurface*> past;    // oldest first
  std::vector<HostSurface*> future;  // nearest first
  FrameFormat frameFormat = FrameFormat::Progressive;
  uint32_t inputFrame = 0;
  uint32_t outputIndex = 0;  // of the pictures made from this frame; 1 is an interlaced frame's second field
  std::optional<Rect> source;
  std::optional<Rect> destination;
  std::optional<ColorSpace> colorSpace;
  std::optional<float> alpha;
  std::optional<LumaKey> lumaKey;
  std::optional<ProcAmp> procAmp;
  Rotation rotation = Rotation::None;
  bool flipHorizontal = false;
  bool flipVertical = false;
  bool autoProcessing = true;
  StereoFormat stereo = StereoFormat::Mono;
  HostSurface* pRightSurface = nullptr;  // for StereoFormat::Separate
  std::optional<Hdr10Metadata> hdr;
  // The size that the host gives with the metadata, in a buffer that holds the record and zeros after it; another
  // application's record may be shorter or longer. Up to kLargestHdrSize.
  uint32_t hdrSize = sizeof(Hdr10Metadata);
  static constexpr uint32_t kLargestHdrSize = 64;
};

struct BlitOutput {
  uint32_t frame = 0;
  std::optional<Rect> target;
  std::optional<ColorSpace> colorSpace;
  Pixel background = {0, 0, 0, 255};
  bool backgroundIsYuv = false;
  std::optional<dxx::Size> constriction;
  bool stereo = false;  // the right eye goes to the output's next slice
  std::optional<Hdr10Metadata> hdr;
};

class HostProcessor {
 public:
  virtual ~HostProcessor() = default;

  virtual ReferenceCounts References() = 0;
  // The streams are drawn in their order, the first at the back. No state is left over from an earlier blit.
  virtual void Blit(HostSurface& target, std::span<const BlitStream> streams, const BlitOutput& output = {}) = 0;
  void Blit(HostSurface& target, const BlitStream& stream, const BlitOutput& output = {}) {
    Blit(target, {&stream, 1}, output);
  }
};

struct ProcessorFormat {
  std::string name;
  bool input = false;
  bool output = false;
};

// Private channels

struct ChannelCall {
  uint32_t function = 0;
  void* pJob = nullptr;          // the request of the extension channel, or the parameter of a self-test
  std::span<uint8_t> arguments;  // the argument record of a compute function
  std::vector<HostSurface*> surfaces;
};

class HostChannel {
 public:
  virtual ~HostChannel() = default;

  virtual HResult Call(const ChannelCall& call) = 0;
};

// The host

enum class HostKind { D3d11, D3d9 };

class Kernel;

// Everything that a host makes must be destroyed before it.
class Host {
 public:
  virtual ~Host() = default;

  virtual HostKind Kind() const = 0;
  // The driver's own handle of the device.
  virtual void* DeviceHandle() const = 0;

  virtual std::vector<Guid> DecoderProfiles() = 0;
  virtual std::vector<Format> DecoderFormats(const Guid& profile) = 0;
  virtual std::vector<DecoderConfig> DecoderConfigs(const DecoderDesc& desc) = 0;
  virtual std::vector<ProcessorFormat> ProcessorFormats() = 0;

  virtual std::unique_ptr<HostSurface> CreateSurface(const SurfaceDesc& desc) = 0;
  virtual std::unique_ptr<HostDecoder> CreateDecoder(const DecoderDesc& desc) = 0;
  virtual std::unique_ptr<HostProcessor> CreateProcessor(const ProcessorDesc& desc) = 0;
  virtual std::unique_ptr<HostChannel> OpenChannel(const Guid& channel, uint32_t code = 0) = 0;

  // Runs the graphics work that is waiting in the host's command buffer.
  virtual void Flush() = 0;

  // A new surface that holds the picture.
  std::unique_ptr<HostSurface> Upload(const Picture& picture);
  // One picture through a fresh processor, into the given format; of the same size unless one is given.
  Picture Blit(const Picture& picture, Format format, std::optional<dxx::Size> size = {}, BlitStream stream = {},
               const BlitOutput& output = {});

 protected:
  // With the first configuration that the driver offers, unless it names one.
  DecoderDesc WithConfig(DecoderDesc desc);
};

}  // namespace zyl::sim
