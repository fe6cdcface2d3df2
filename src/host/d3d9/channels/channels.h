// The small private channels: self-tests, compute, the encoders' parsers, and two kinds of question.
#pragma once

#include <memory>

#include "encode/function_parser.h"
#include "host/common/channel_services.h"
#include "host/d3d9/channels/video_process_channel_vista.h"
#include "zyl/d3d9/channels.h"
#include "zyl/decode_profiles.h"

namespace zyl {

class ShaderTestVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = profile::kShaderTestChannel;

  ~ShaderTestVista() override;
  HResult Create(Device& device, const d3d9::ProcessorInput&) override;
  void Destroy(Device&) override { m_runner.Destroy(); }
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;

 private:
  ShaderTestRunner m_runner;
};

class FilterTestVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = d3d9::kFilterTestChannel;

  ~FilterTestVista() override;
  HResult Create(Device& device, const d3d9::ProcessorInput&) override;
  void Destroy(Device&) override { m_pTest.reset(); }
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;

 private:
  std::unique_ptr<SelfTest> m_pTest;
};

class KolmChannelVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = profile::kComputeChannel;

  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;
};

// The width of the video with which it is opened is the code of its parser.
class ExtensionChannelVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = profile::kExtensionChannel;

  HResult Create(Device& device, const d3d9::ProcessorInput& input) override;
  void Destroy(Device& device) override;
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;

 private:
  std::unique_ptr<FunctionParser> m_pParser;
};

class EncoderCapsChannelVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = d3d9::kEncoderCapsChannel;

  void BeginFrame(Device& device) override;
  void EndFrame(Device& device) override;
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;
};

class CmRequestChannelVista final : public VideoProcessChannelVista {
 public:
  static constexpr Guid kGuid = d3d9::kCmRequestChannel;

  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;
};

}  // namespace zyl
