// The arguments of the Direct3D 9 host's decode entries.
#pragma once

#include "zyl/d3d9/caps.h"
#include "zyl/d3d9/types.h"
#include "zyl/decoder_config.h"

namespace zyl {

class DecodeVista;

namespace d3d9 {

struct CreateDecodeArgs {
  const Guid* pGuid = nullptr;
  VideoDesc video;
  const PictureDecodeConfig* pConfig = nullptr;
  DecodeVista* pDecode = nullptr;  // out
};

struct DecodeTargetArgs {
  DecodeVista* pDecode = nullptr;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
};

struct DecodeFrameArgs {
  DecodeVista* pDecode = nullptr;
  void* reserved = nullptr;
};

struct DecodeBufferDesc {
  ResourceHandle resource = 0;
  Format type = Format::Unknown;
  uint32_t subresource = 0;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t firstMacroblock = 0;
  uint32_t macroblockCount = 0;
  uint32_t reserved[6]{};
};
ZYL_SIZE(DecodeBufferDesc, 56);

struct DecodeExecuteArgs {
  DecodeVista* pDecode = nullptr;
  uint32_t bufferCount = 0;
  const DecodeBufferDesc* pBuffers = nullptr;
};

struct PrivateData {
  void* pData = nullptr;
  uint32_t size = 0;
};

struct DecodeExtensionArgs {
  static constexpr uint32_t kGetDriverHandle = 0x725;
  // These two are known by their low byte, as the status report is.
  static constexpr uint32_t kBeginTargetAccess = 0x96;
  static constexpr uint32_t kEndTargetAccess = 0x97;

  DecodeVista* pDecode = nullptr;
  uint32_t function = 0;
  const PrivateData* pInput = nullptr;
  const PrivateData* pOutput = nullptr;
};

// Asks that locks of decode targets be served from copies that the CPU reads quickly.
struct TargetAccessInput {
  enum class Size : uint32_t { AsTarget = 0, Scaled = 1, ScaledWithFilter = 2 };
  enum class Layout : uint32_t { Nv12 = 0, Yv12 = 1, Yuy2 = 2 };

  uint32_t reserved[6]{};
  Size size = Size::AsTarget;
  uint32_t width = 0;
  uint32_t height = 0;
  Layout layout = Layout::Nv12;
};
ZYL_SIZE(TargetAccessInput, 40);

struct TargetAccessOutput {
  uint32_t reserved = 0;
  uint32_t pitch = 0;
};

}  // namespace d3d9
}  // namespace zyl
