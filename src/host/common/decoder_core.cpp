/*
 * Takes a decoder through its life on a device and stores its compressed buffers. Open creates the
 * session and its strategy and, unless the mode is SessionOnly, registers the playback and starts
 * the decoder. A failure on the way runs Close, which undoes only the steps that were taken. The
 * mode and profile are recorded on success and steer later answers such as GetEngine. Close has to
 * run before destruction.
 */
#include "host/common/decoder_core.h"

#include <algorithm>
#include <utility>

#include "core/caps/cm_strategy.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "core/surface/surface.h"
#include "decode/config/profile_table.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"

namespace zyl {
namespace {

using enum DecodeMode;

constexpr uint64_t kFullHdArea = 1920 * 1088;

uint64_t AreaOf(const DecodePictureDesc& picture) { return Size{picture.width, picture.height}.Area(); }

// The engine limit concerns only the two MPEG-2 modes. A picture at exactly the
// standard-definition area passes, while 1920 by 1088 is refused, since the upper bound is
// included.
bool IsRefused(Device& device, const DecodeCreateParams& params) {
  const DecodeHWConfig& engine = *device.GetDecodeHWConfig();
  if (!engine.IgnoresDecodeEscapeFlag() && QueryDecodeEscapeFlag(device)) return true;
  const uint64_t area = AreaOf(params.picture);
  return IsAnyOf(params.mode, Mpeg2, Mpeg2Idct) && engine.IsMpeg2SdOnly() && area > kStandardDefinitionArea &&
         area <= kFullHdArea;
}

}  // namespace

// Has no device to terminate the strategy with, so it can only check that Close has already run.
DecoderCore::~DecoderCore() {
  ZYL_CHECK(!m_pDecodeStrategy, "Memory leak, m_pDecodeStrategy not deallocated");
  ZYL_CHECK(!m_pDecode, "Memory leak, m_pDecode not deallocated");
}

HResult DecoderCore::Open(Device& device, const Guid& profile, const DecodeCreateParams& params,
                          const DecoderOptions& options) {
  const bool decodes = params.mode != SessionOnly;
  // Stands before the scope guard, so a second Open on a live decoder fails without closing the
  // session in use.
  if (m_pDecodeStrategy || !device.GetResourceCollector().CanCreateDecoder(device)) return HResult::Fail;
  if (decodes && IsRefused(device, params)) return options.refusal;

  // Covers both steps below, since StartDecoder can fail after the session exists and the playback
  // is registered.
  ScopeExit closeOnFailure([&] { Close(device); });
  ZYL_TRY(CreateSession(device, options.threaded));
  if (decodes) ZYL_TRY(StartDecoder(device, profile, params, options));
  closeOnFailure.Dismiss();
  m_mode = params.mode;
  m_profile = profile;
  return HResult::Ok;
}

// The strategy is built on the session, so the session comes first. If either is missing the
// strategy stays null, and one test covers both failures.
HResult DecoderCore::CreateSession(Device& device, bool threaded) {
  m_pDecode = device.GetFactory().CreateKestoSession();
  if (m_pDecode) m_pDecodeStrategy = CreateDecodeStrategy(*m_pDecode, threaded);
  return m_pDecodeStrategy ? HResult::Ok : HResult::OutOfMemory;
}

HResult DecoderCore::StartDecoder(Device& device, const Guid& profile, const DecodeCreateParams& params,
                                  const DecoderOptions& options) {
  const bool highDefinition = AreaOf(params.picture) > kStandardDefinitionArea;
  // The outcome is remembered so that Close unregisters only a playback that was really
  // registered.
  m_playbackRegistered = device.GetCmStrategy().RegisterVideoPlayback(device, highDefinition) == Status::Ok;
  if (!m_playbackRegistered) return HResult::Fail;

  if (m_pDecodeStrategy->Initialize(device, params) != Status::Ok) return options.startFailure;
  // Only the fast-lock profile needs this acceleration, and for that profile failing to get it
  // fails the start.
  if (profile == profile::kH264FastLock && m_pDecodeStrategy->SetVPLockAcceleration(true) != Status::Ok)
    return options.startFailure;
  m_pDecodeStrategy->SetDecodeLockAcceleration(true);
  return HResult::Ok;
}

// Ends the strategy while the session it was built on still exists, and releases the session last.
// Each step clears its marker first, so calling this again, or after a partial Open, repeats
// nothing.
void DecoderCore::Close(Device& device) {
  if (m_pDecodeStrategy) std::exchange(m_pDecodeStrategy, nullptr)->Terminate(device);
  if (std::exchange(m_playbackRegistered, false)) {
    device.GetCmStrategy().UnregisterVideoPlayback(device);
    device.GetCmStrategy().NotifyDecodeActivity(device);
  }
  m_pDecode.reset();
}

bool DecoderCore::HasStatusReports() const {
  return IsAnyOf(m_mode, H264, H264Mvc, H264Stereo, Vc1, Mpeg4Private, Mpeg4, Hevc, HevcMain10, Vp9, Vp9Profile2, Av1);
}

// An MJPEG decoder uses the JPEG engine only if the configuration has a separate one and it is
// present; otherwise it shares the decode engine. The second ring selects the second engine of
// either kind.
Engine DecoderCore::GetEngine(const Device& device) const {
  const DecodeHWConfig& engine = *device.GetDecodeHWConfig();
  if (m_mode == Mjpeg && engine.HasSeparateJpegEngine() && device.GetResourceCollector().IsJpegEnginePresent())
    return engine.UsesSecondRing() ? Engine::SecondJpeg : Engine::Jpeg;
  return engine.UsesSecondRing() ? Engine::SecondDecode : Engine::Decode;
}

// The second frame shows that the application really decodes with the profile.
void DecoderCore::RecordProfileUse(Device& device) const {
  // Testing for exactly 2 keeps later frames from recording the use again.
  if (GetFrameCount() == 2 && IsAnyOf(m_mode, Hevc, HevcMain10))
    static_cast<void>(RecordHevcProfileUse(device, m_profile));
}

// The buffers are released as they always were: those on the heap first, then the slots from the last one down.
CompressedBufferList::~CompressedBufferList() {
  m_beyond.clear();
  // Counts down from the last slot in use; slots past kInPlace were on the heap and are already
  // gone. With nothing added the loop does not run.
  for (size_t index = std::min(m_added, kInPlace); index-- > 0;) {
    // An entry stays null when its surface was missing or could not be locked, and then no object
    // was built in the slot to destroy.
    if (m_entries[index]) std::destroy_at(&m_inPlace[index].buffer);
  }
}

// Returns null when the list is full, the surface is missing or cannot be locked, or memory runs
// out.
const CompressedBuffer* CompressedBufferList::Add(Device& device, Surface* pSurface, uint32_t lockFlags,
                                                  const CompressedBuffer::Placement& placement) {
  if (m_added == m_entries.size()) return nullptr;
  // The index is used up even if a later step fails, so the buffers that follow keep their
  // positions.
  const size_t index = m_added++;
  CompressedBuffer*& pEntry = m_entries[index];
  if (!pSurface || pSurface->Lock(device, lockFlags) != Status::Ok) return nullptr;
  if (index < kInPlace) return pEntry = std::construct_at(&m_inPlace[index].buffer, device, *pSurface, placement);

  std::unique_ptr<CompressedBuffer> pBuffer = Make<CompressedBuffer>(device, *pSurface, placement);
  if (!pBuffer) {
    // The lock was taken before the buffer was made, and no buffer exists to release it, so it is
    // given back here.
    static_cast<void>(pSurface->Unlock(device));
    return nullptr;
  }
  // m_beyond owns the buffer and m_entries keeps a plain pointer, which stays valid as m_beyond
  // grows because the buffer itself does not move.
  return pEntry = m_beyond.emplace_back(std::move(pBuffer)).get();
}

}  // namespace zyl
