// Queries that tell a Direct3D 11 application how its JPEG decode jobs ended, and the device's table of their results.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/surface/surface.h"

namespace zyl {

// One per device. Each query owns one word of the feedback surface, which the JPEG engine writes after a job.
class JPEGDecoder {
 public:
  static constexpr uint32_t kLocationCount = 1024;

  // Makes the device's on first use; null without memory.
  static JPEGDecoder* Of(Device& device);
  JPEGDecoder();

  Status AllocateFeedbackLocation(Device& device, uint32_t& location);
  void ReleaseFeedbackLocation(uint32_t location);

  Status RegisterForDecodeStatus(uint32_t location);
  void UnregisterForDecodeStatus(uint32_t location);

  Status ClearDecodeStatus(Device& device, uint32_t location);
  // Busy while the engine still has jobs to report; does not wait.
  Status ReadDecodeStatus(Device& device, uint32_t location, bool& failed);

  // Asks the engine to report the job in the open command-buffer session to every registered location.
  void WriteStatusRequests(Device& device) const;
  uint32_t GetStatusRequestDwords() const;

 private:
  Status CreateFeedbackSurface(Device& device);

  SurfacePtr m_pFeedback;
  std::vector<uint32_t> m_free;
  std::vector<uint32_t> m_registered;
};

class JpegQuery {
 public:
  enum class State { New, Begun, Ended };

  explicit JpegQuery(JPEGDecoder& decoder) : m_decoder(decoder) {}
  JpegQuery(const JpegQuery&) = delete;
  JpegQuery& operator=(const JpegQuery&) = delete;
  ~JpegQuery();  // gives the result location back

  Status BeginQuery(Device& device);
  Status EndQuery();  // fails unless begun

  // Of an ended query: Busy, or Ok with whether the last job between begin and end failed or never came.
  Status GetResult(Device& device, bool& failed);
  State GetState() const { return m_state; }

 private:
  JPEGDecoder& m_decoder;
  std::optional<uint32_t> m_location;
  State m_state = State::New;
};

}  // namespace zyl
