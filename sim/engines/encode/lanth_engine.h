// The simulated older encode engine. It knows its work by the firmware packages of each indirect buffer and does
// what its firmware does: it keeps each session's configuration, writes the sequence and picture parameter sets, the
// timing messages and every slice header itself from the session, configuration and picture records, codes the
// slices with the small real H.264 coder, and writes the bitstream into its instance's part of the bitstream ring and
// the task's feedback entry, then advances the completion index.
//
// Its inner working, which binds nobody: one slice per picture unless the picture control gives a slice size; fixed
// QP from the rate control's words for method 0, else a QP that follows the layer's bits per picture; feedback
// entries of 768 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "sim/engines/encode/encode_engine.h"
#include "sim/kernel/engine.h"

namespace zyl::sim {

// What a test can ask of the engine, as faults of the hardware would.
struct LanthEngineControls {
  // Every n-th picture is rejected once, and those behind it until the driver resynchronises; each is coded when it
  // comes again.
  uint32_t rejectEvery = 0;
  uint32_t stuffing = 0;  // bytes of stuffing asked for after each picture
};

class LanthEngine {
 public:
  void Run(const Submission& submission, bool coding, const std::function<void(const EncodedPicture&)>& listener);
  void SetControls(const LanthEngineControls& controls) { m_controls = controls; }

  struct Session;

 private:
  std::mutex m_mutex;
  std::map<uint32_t, std::shared_ptr<Session>> m_sessions;
  LanthEngineControls m_controls;
  uint32_t m_pictures = 0;
};

}  // namespace zyl::sim
