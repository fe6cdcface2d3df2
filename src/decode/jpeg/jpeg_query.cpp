#include "decode/jpeg/jpeg_query.h"

#include <algorithm>
#include <numeric>

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kJobSucceeded = 1;
constexpr uint32_t kDwordsPerRequest = 16;  // on the engine that needs the most

}  // namespace

JPEGDecoder* JPEGDecoder::Of(Device& device) {
  if (!device.GetJpegDecoder()) device.SetJpegDecoder(Make<JPEGDecoder>());
  return device.GetJpegDecoder();
}

JPEGDecoder::JPEGDecoder() : m_free(kLocationCount) {
  std::iota(m_free.rbegin(), m_free.rend(), 0);
  m_registered.reserve(kLocationCount);
}

Status JPEGDecoder::CreateFeedbackSurface(Device& device) {
  SurfacePtr pFeedback = MakeSurface(device, kLocationCount * sizeof(uint32_t), 1, SurfaceFormatId::X8,
                                     {.pool = MemoryPool::PreferCached, .usage = SurfaceUsage::Staging});
  if (!pFeedback) return Status::Fail;
  {
    const SurfaceLock lock(device, *pFeedback);
    ZYL_TRY(lock.GetStatus());
    std::fill_n(lock.Data<uint32_t>(), kLocationCount, 0);
  }
  m_pFeedback = std::move(pFeedback);
  return Status::Ok;
}

Status JPEGDecoder::AllocateFeedbackLocation(Device& device, uint32_t& location) {
  if (!m_pFeedback) ZYL_TRY(CreateFeedbackSurface(device));
  if (m_free.empty()) return Status::Fail;
  location = m_free.back();
  m_free.pop_back();
  return Status::Ok;
}

void JPEGDecoder::ReleaseFeedbackLocation(uint32_t location) {
  if (ZYL_CHECK(m_free.size() < kLocationCount, "Too many result locations released")) m_free.push_back(location);
}

Status JPEGDecoder::RegisterForDecodeStatus(uint32_t location) {
  if (m_registered.size() == kLocationCount) return Status::Fail;
  m_registered.push_back(location);
  return Status::Ok;
}

void JPEGDecoder::UnregisterForDecodeStatus(uint32_t location) { ZYL_CHECK(std::erase(m_registered, location) != 0); }

Status JPEGDecoder::ClearDecodeStatus(Device& device, uint32_t location) {
  const SurfaceLock lock(device, *m_pFeedback);
  if (lock) lock.Data<uint32_t>()[location] = 0;
  return lock.GetStatus();
}

Status JPEGDecoder::ReadDecodeStatus(Device& device, uint32_t location, bool& failed) {
  const SurfaceLock lock(device, *m_pFeedback, lock_flag::kDoNotWait | lock_flag::kNoFlush);
  if (lock) failed = lock.Data<uint32_t>()[location] != kJobSucceeded;
  return lock.GetStatus();
}

void JPEGDecoder::WriteStatusRequests(Device& device) const {
  for (uint32_t location : m_registered) {
    m_pFeedback->GetPlane()->WriteJpegBufferSetup(device, JpegBufferRole::Fence, location * sizeof(uint32_t), {});
  }
}

uint32_t JPEGDecoder::GetStatusRequestDwords() const { return Low32(m_registered.size()) * kDwordsPerRequest; }

JpegQuery::~JpegQuery() {
  if (m_state == State::Begun) m_decoder.UnregisterForDecodeStatus(*m_location);
  if (m_location) m_decoder.ReleaseFeedbackLocation(*m_location);
}

Status JpegQuery::BeginQuery(Device& device) {
  if (m_state == State::Begun) return Status::Fail;
  if (!m_location) {
    uint32_t location = 0;
    const Status allocated = m_decoder.AllocateFeedbackLocation(device, location);
    if (!ZYL_CHECK(allocated == Status::Ok, "Failed to allocate location for query result")) return allocated;
    m_location = location;
  }
  ZYL_TRY(m_decoder.ClearDecodeStatus(device, *m_location));
  const Status registered = m_decoder.RegisterForDecodeStatus(*m_location);
  if (ZYL_CHECK(registered == Status::Ok, "Failed to register for jpeg decode status")) m_state = State::Begun;
  return registered;
}

Status JpegQuery::EndQuery() {
  if (m_state != State::Begun) return Status::Fail;
  m_decoder.UnregisterForDecodeStatus(*m_location);
  m_state = State::Ended;
  return Status::Ok;
}

Status JpegQuery::GetResult(Device& device, bool& failed) {
  return m_state == State::Ended ? m_decoder.ReadDecodeStatus(device, *m_location, failed) : Status::Fail;
}

}  // namespace zyl
