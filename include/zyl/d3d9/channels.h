// The private channels that a Direct3D 9 application opens as video processors, and the requests that their blits
// carry. The shader-test, extension and compute channels have the names that zyl/decode_profiles.h gives them.
#pragma once

#include <array>

#include "zyl/guid.h"
#include "zyl/pcom.h"

namespace zyl::d3d9 {

inline constexpr Guid kCmTestChannel = MakeGuid("4cadc0e6-ed7b-44b8-ae66-79ef0cd99ec8");
inline constexpr Guid kCmRequestChannel = MakeGuid("ef00f9ac-1c38-4a82-b5f9-ac2079b12c6f");
inline constexpr Guid kCompositorChannel = MakeGuid("6cc2f32e-64bc-472a-b127-18ecace94284");
inline constexpr Guid kEncoderCapsChannel = MakeGuid("0d71bd16-85ad-4240-9214-6d7639122c0c");
inline constexpr Guid kFilterTestChannel = MakeGuid("d9f7a56c-32dd-4314-ac5a-7900b5515b8e");

// A test tool's description of a running video, for the feature manager to decide on.
struct CmTestInput {
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kComposited = 0x8;

  uint32_t version = kVersion;
  uint32_t size = sizeof(CmTestInput);
  uint32_t modes = 0;  // bits 6 to 13: the deinterlacing mode
  uint32_t reserved0[12]{};
  uint32_t streamCount = 0;
  uint32_t reserved1[2]{};
  uint32_t flags = 0;
  uint32_t reserved2[22]{};
  float streamWidth[2]{};
  float streamHeight[2]{};
  float streamRate[2]{};
  uint32_t reserved3[4]{};
  float bottom = 0, top = 0, right = 0, left = 0;  // of the video on the target
  uint32_t interlaced = 0;
  uint32_t reserved4[4]{};
};
ZYL_SIZE(CmTestInput, 240);
ZYL_OFFSET(CmTestInput, streamCount, 60);
ZYL_OFFSET(CmTestInput, flags, 72);
ZYL_OFFSET(CmTestInput, streamWidth, 164);
ZYL_OFFSET(CmTestInput, bottom, 204);

struct CmTestOutput {
  uint32_t version = CmTestInput::kVersion;
  uint32_t size = sizeof(CmTestOutput);
  uint32_t refused = 0;
  uint32_t firstStreamDecode = 0;
  uint32_t secondStreamDecode = 0;
  uint32_t encode = 0;
  uint32_t reserved = 0;
  uint32_t maxPcomWidth = 0;
  uint32_t maxPcomHeight = 0;
  uint32_t maxPcomDepth = 0;
  uint32_t maxPcomFrameRate = 0;
  uint32_t supportedModes = 0;
  uint32_t availableModes = 0;
  uint32_t currentModes = 0;
  CmTestInput input;
};
ZYL_SIZE(CmTestOutput, 296);

struct CmTestRequest {
  const CmTestInput* pInput = nullptr;
  CmTestOutput* pOutput = nullptr;
};

struct EncoderCapsRecord {
  enum class Query : uint32_t { EncoderSupport = 0, TargetAccess = 1 };
  static constexpr uint32_t kOk = 0;
  static constexpr uint32_t kNotSupported = 0x80000000;
  static constexpr uint32_t kNotOffered = 0x80000002;
  static constexpr uint32_t kLowerQualityOnly = 0x81000000;

  uint32_t status = kOk;
  uint32_t reserved[5]{};
  // EncoderSupport fills all five with statuses; TargetAccess the first two, with the sizes and the layouts on offer.
  std::array<uint32_t, 5> words{};
};
ZYL_OFFSET(EncoderCapsRecord, words, 24);

struct CompositorRequest {
  enum class Function : uint32_t {
    GetCaps = 0,
    Create = 1,
    BeginFrame = 2,
    QueuePlanes = 3,
    EndFrame = 4,
    Present = 5,
    DrainPresentation = 6,
    QueueSecondViewPlanes = 7,
  };
  struct GetCaps {
    PcomCapsRequest request;
    PcomCaps caps;
    uint64_t window = 0;
  };
  struct Create {
    PcomCreateRecord record;
    PcomCreateResult result;
  };

  CompositorRequest() : planes{} {}

  uint32_t size = sizeof(CompositorRequest);
  Function function = Function::GetCaps;
  PcomResult result = PcomResult::Ok;
  union {
    PcomPlaneRequest planes;
    GetCaps getCaps;
    Create create;
    PcomBeginFrameRecord beginFrame;
    PcomEndFrameRecord endFrame;
    PcomPresentRecord present;
  };
};
ZYL_SIZE(CompositorRequest, 25112);
ZYL_OFFSET(CompositorRequest, getCaps.window, 1840);
ZYL_OFFSET(CompositorRequest, create.result, 64);

}  // namespace zyl::d3d9
