// The simulated JPEG decode engine, which is driven through its registers and knows no messages.
#pragma once

#include "sim/engines/picture_decoder.h"

namespace zyl::sim {

class JpegEngine : public Engine {
 public:
  void Execute(const Submission& submission) override;

 private:
  std::unique_ptr<JpegPictureDecoder> m_pDecoder;
};

}  // namespace zyl::sim
