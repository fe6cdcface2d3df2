// The Direct3D 9 host's adapter, which also answers the host's capability questions.
#pragma once

#include <algorithm>
#include <vector>

#include "host/common/adapter_vista.h"
#include "zyl/d3d9/caps.h"
#include "zyl/result.h"

namespace zyl {

enum class SurfaceFormatId : uint32_t;

// The host asks twice: for the length of a list, and for the list.
template <typename Entry>
HResult AnswerWith(const std::vector<Entry>& list, const d3d9::GetCapsArgs& args, d3d9::CapsType countQuestion) {
  if (args.type == countQuestion)
    *static_cast<uint32_t*>(args.pOutput) = static_cast<uint32_t>(list.size());
  else
    std::copy(list.begin(), list.end(), static_cast<Entry*>(args.pOutput));
  return HResult::Ok;
}

class AdapterCapsVista : public AdapterVista {
 public:
  HResult GetCaps(const d3d9::GetCapsArgs* pArgs);

 protected:
  // The host's code for a format; 0 for one that it has none for.
  virtual uint32_t ToHostFormat(SurfaceFormatId format) const = 0;
  // The questions from ProcessorGuidCount to FilterPropertyRange.
  virtual HResult GetVideoProcessCaps(const d3d9::GetCapsArgs& args) = 0;

 private:
  HResult Answer(const d3d9::GetCapsArgs& args);
  HResult GetTargetFormats(const d3d9::GetCapsArgs& args) const;
  HResult GetCompressedBuffers(const d3d9::GetCapsArgs& args) const;
  HResult GetDecodeConfigs(const d3d9::GetCapsArgs& args) const;
  void GetModeSpecificCaps(d3d9::ModeSpecificCaps& caps) const;
};

}  // namespace zyl
