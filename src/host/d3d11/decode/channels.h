// The private channels: decoders of four special GUIDs, which applications drive through the extension call.
#pragma once

#include <memory>

#include "encode/function_parser.h"
#include "host/common/channel_services.h"
#include "host/d3d11/decode/decode_dx11.h"

namespace zyl {

// Hands jobs to the function parser that was named when the channel was opened.
class ExtensionChannelDx11 final : public DecodeDX11 {
 public:
  ExtensionChannelDx11() = default;
  explicit ExtensionChannelDx11(std::unique_ptr<FunctionParser> pParser) : m_pParser(std::move(pParser)) {}

  HResult Create(Device& device, const dxx::CreateDecoderArgs& args) override;
  void Destroy(Device& device) override;
  HResult BeginFrame(Device&, const dxx::BeginFrameArgs* pArgs) override { return Expect(pArgs); }
  HResult SubmitBuffers(Device&, std::optional<std::span<const SubmittedBuffer>> buffers) override {
    return Expect(buffers.has_value());
  }
  HResult EndFrame(Device&) override { return HResult::Ok; }
  HResult Extension(Device& device, const dxx::DecoderExtension* pCall) override;

 private:
  static HResult Expect(bool given) { return given ? HResult::Ok : HResult::Unexpected; }

  std::unique_ptr<FunctionParser> m_pParser;
};

// Each call is one function of the compute runtime.
class KolmChannelDx11 final : public DecodeDX11 {
 public:
  HResult Create(Device&, const dxx::CreateDecoderArgs&) override { return HResult::Ok; }
  HResult BeginFrame(Device&, const dxx::BeginFrameArgs*) override { return HResult::Ok; }
  HResult SubmitBuffers(Device&, std::optional<std::span<const SubmittedBuffer>>) override { return HResult::Ok; }
  HResult EndFrame(Device&) override { return HResult::Ok; }
  HResult Extension(Device& device, const dxx::DecoderExtension* pCall) override;
};

// Each call runs one built-in shader test.
class ShaderTestChannelDx11 final : public DecodeDX11 {
 public:
  HResult Create(Device& device, const dxx::CreateDecoderArgs&) override { return m_runner.Create(device); }
  void Destroy(Device&) override { m_runner.Destroy(); }
  HResult Extension(Device& device, const dxx::DecoderExtension* pCall) override;

 private:
  ShaderTestRunner m_runner;
};

}  // namespace zyl
