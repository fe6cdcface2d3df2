/*
 * Drives a decode strategy directly, without a host decoder, and checks what an application would
 * see when it locks a decoded picture. The fixture opens a session with a pool of eight copy
 * surfaces, decodes numbered pictures, and reads back the first byte of the copy, or of the saved
 * contents if the picture has lost its place in the pool. Begin must come first, and Close has to
 * run before another Begin. Histogram buffers and the failure to start a decoder thread are tested
 * here as well.
 */
#include <list>

#include "core/device.h"
#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "decode/decoder_rig.h"
#include "decode/session/decode_strategy.h"
#include "decode/submit/target_lock.h"
#include "platform/control.h"

namespace zyl::test {
namespace {

// Drives a session as a host's decoder and its surface lock do. The engine fills each picture with its number.
class DirectSession : public testing::Test, public DecoderRig {
 protected:
  // Runs while the rig base still exists, because terminating the strategy needs the device. After
  // an explicit Close this is harmless, as the strategy is checked for null.
  ~DirectSession() override { Close(); }

  // The strategy refers to the session, so an earlier strategy has to be closed before the session
  // is replaced here. The pitch of the copies is known on return, before a picture has been
  // decoded.
  void Begin(uint32_t mode, bool preissue, TargetAccessRequest request = {SurfaceFormatId::Nv12}) {
    options.settings = {
        {Setting::ADT_Mode, mode}, {Setting::ADT_PreissueBlt, preissue}, {Setting::ADT_NumGartSurfaces, 8}};
    AttachEngines();
    m_pSession = std::make_unique<KESTOSession>();
    m_pStrategy = CreateDecodeStrategy(*m_pSession, false);
    ASSERT_EQ(m_pStrategy->Initialize(device(), {{64, 48, SurfaceFormatId::Nv12}, DecodeMode::H264}), Status::Ok);
    ASSERT_EQ(m_pStrategy->BeginDecodeTargetAccess(device(), request, m_pitch), Status::Ok);
  }

  void Close() {
    // The strategy gives up its resources first, then the targets it decoded into are released,
    // and the device is stopped last.
    if (m_pStrategy) m_pStrategy->Terminate(device());
    m_pStrategy.reset();
    m_targets.clear();
    Stop();
  }

  void Execute(std::initializer_list<std::pair<SurfaceFormatId, Blob>> contents) {
    std::vector<SurfacePtr> surfaces;
    // A list, because its elements stay in place as it grows and the strategy is handed pointers
    // to them. A vector could move them.
    std::list<CompressedBuffer> buffers;
    std::vector<CompressedBuffer*> list{nullptr};  // as for a buffer that the host could not lock
    for (const auto& [kind, data] : contents) {
      // Each surface has one row of 2048, so the data of a buffer has to fit into 2048 bytes.
      Surface& surface =
          *surfaces.emplace_back(MakeSurface(device(), 2048, 1, SurfaceFormatId::X8, {MemoryPool::Visible}));
      ASSERT_EQ(surface.Lock(device(), 0), Status::Ok);
      std::ranges::copy(data, surface.GetPlane()->GetCpuAddress());
      // The surface was made as plain bytes and is now relabelled with its kind, by which the
      // strategy tells a slice buffer from a bitstream.
      surface.Redescribe(surface.GetSize(), kind);
      list.push_back(
          &buffers.emplace_back(device(), surface, CompressedBuffer::Placement{0, static_cast<uint32_t>(data.size())}));
    }
    EXPECT_EQ(m_pStrategy->Execute(device(), list), Status::Ok);
  }

  Surface& DecodePicture(uint8_t number, uint32_t height = 48) {
    // The returned reference stays valid when m_targets grows, since the vector moves its pointers
    // and not the surfaces. Close ends its life.
    Surface& picture =
        *m_targets.emplace_back(MakeSurface(device(), 64, height, SurfaceFormatId::Nv12, {MemoryPool::Visible}));
    EXPECT_EQ(m_pStrategy->SetRenderTarget(device(), &picture), Status::Ok);
    EXPECT_EQ(m_pStrategy->BeginFrame(device()), Status::Ok);

    const Buffers frame = H264Frame(H264Picture(64, height, number));
    Execute({{SurfaceFormatId::PictureParamsData, frame[0].data},
             {SurfaceFormatId::InverseQuantizationData, frame[1].data},
             {SurfaceFormatId::SliceControlData, frame[2].data},
             {SurfaceFormatId::BitStreamData, frame[3].data}});
    EXPECT_EQ(m_pStrategy->EndFrame(device()), FrameStatus::Ok);
    return picture;
  }

  // The first byte of what the application would see, or -1 when the lock fails.
  int Lock(Surface& picture) {
    // A picture that was pushed out of the pool is looked for first, since its saved bytes are
    // what remains of it there. Otherwise a copy is made, unless one was made ahead of the lock,
    // and read through its own surface.
    if (const auto saved = FindEvictedPicture(picture)) return std::to_integer<int>(*saved->pData);
    if (!IsDecodeTargetCopied(picture) && LockDecodeTarget(device(), picture) != Status::Ok) return -1;
    Surface& copy = *GetDecodeTargetCopy(picture);
    return copy.Lock(device(), 0) == Status::Ok ? *copy.GetPlane()->GetCpuAddress() : -1;
  }

  std::unique_ptr<KESTOSession> m_pSession;
  std::unique_ptr<DecodeStrategy> m_pStrategy;
  std::vector<SurfacePtr> m_targets;
  uint32_t m_pitch = 0;
};

using TargetAccess = DirectSession;

TEST_F(DirectSession, OnlyFramesWithAHistogramBufferAskForAHistogram) {
  options.chip = kRegisterBlockChip;
  Begin(0, false);
  // Ends the access to copies that Begin has opened, as this test looks at the submitted jobs
  // alone.
  m_pStrategy->EndDecodeTargetAccess(device());
  Surface& bins = *m_targets.emplace_back(MakeSurface(device(), 1024, 1, SurfaceFormatId::X8));
  EXPECT_EQ(m_pStrategy->SetHistogramBuffer(4, 0, &bins), Status::Fail);
  ASSERT_EQ(m_pStrategy->SetHistogramBuffer(0, 256, &bins), Status::Ok);
  DecodePicture(1);
  // The offset given with the buffer is part of the address: the bins start 256 bytes into the
  // surface.
  EXPECT_EQ(engine->jobs.back().buffers.at(BufferKind::Histogram).address, bins.GetPlane()->GetGpuAddress() + 256);
  EXPECT_EQ(engine->jobs.back().Parameter(20, 1), 32u);

  m_pStrategy->ClearHistogramBuffer();
  // Clearing has to show in the next job, which must neither name the buffer nor keep the
  // parameter of 32.
  DecodePicture(2);
  EXPECT_FALSE(engine->jobs.back().buffers.contains(BufferKind::Histogram));
  EXPECT_EQ(engine->jobs.back().Parameter(20, 1), 0u);
}

TEST_F(TargetAccess, NineFramesInEightSurfacesEachShowTheirOwnPicture) {
  for (uint32_t mode : {0, 1, 2}) {
    for (bool preissue : {false, true}) {
      Begin(mode, preissue);
      for (uint8_t number = 1; number <= 9; ++number) DecodePicture(number);
      // The ninth picture takes the slot of the first. With copies made ahead in mode 0, the first
      // has been copied by then and must be saved; in the other cases nothing has to be saved at
      // this point.
      EXPECT_EQ(FindEvictedPicture(*m_targets[0]).has_value(), mode == 0 && preissue);
      for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Lock(*m_targets[i]), 1 + i) << "mode " << mode;
      // The eight pictures above are all locked, so the first is released before the ninth is
      // asked for.
      EXPECT_EQ(UnlockDecodeTarget(device(), *m_targets[0]), Status::Ok);
      EXPECT_EQ(Lock(*m_targets[8]), 9);
      // In mode 2 the first picture still has its copy after the ninth was locked; in modes 0 and
      // 1 it has lost it.
      EXPECT_EQ(GetDecodeTargetCopy(*m_targets[0]) != nullptr, mode == 2);
      Close();
    }
  }
}

TEST_F(TargetAccess, PicturesOutliveASizeChangeButNotThePool) {
  Begin(0, true);
  Surface& small = DecodePicture(1);
  // A picture twice as high needs copies of another size, while the first one must stay readable.
  Surface& large = DecodePicture(2, 96);
  EXPECT_EQ(Lock(small), 1);
  EXPECT_EQ(Lock(large), 2);
  EXPECT_EQ(GetDecodeTargetCopy(large)->GetHeight(), 96u);

  // Ending the access takes the copies away. An unlock then fails, and so does a new lock, which
  // Lock reports as -1.
  m_pStrategy->EndDecodeTargetAccess(device());
  EXPECT_EQ(UnlockDecodeTarget(device(), large), Status::Fail);
  EXPECT_EQ(Lock(small), -1);
}

TEST(SessionThread, ADecoderWhoseThreadCannotBeMadeIsRefusedAtOnce) {
  DecoderRig rig(kFlatChip);
  rig.AttachEngines();
  KESTOSession session;
  const std::unique_ptr<DecodeStrategy> pStrategy = CreateDecodeStrategy(session, true);
  const DecodeCreateParams params{{64, 48, SurfaceFormatId::Nv12}, DecodeMode::H264};
  // Opened already, the session leaves the thread object as the next allocation.
  ASSERT_EQ(session.Open(rig.device(), params), Status::Ok);
  // Makes the next allocation fail, so nothing that allocates may be put between this line and
  // Initialize. The 0 afterwards switches the failure off for the second attempt.
  platform::control::FailAllocation(1);
  EXPECT_EQ(pStrategy->Initialize(rig.device(), params), Status::Fail);
  platform::control::FailAllocation(0);
  EXPECT_FALSE(pStrategy->IsInitialized());

  EXPECT_EQ(pStrategy->Initialize(rig.device(), params), Status::Ok);
  EXPECT_EQ(pStrategy->GetRenderTarget(), nullptr) << "which waits for the thread";
  EXPECT_TRUE(pStrategy->IsInitialized());
  // Terminated by hand while the rig and the session still exist.
  pStrategy->Terminate(rig.device());
}

TEST_F(TargetAccess, ACopyOfAnotherSizeHasItsPitchKnownFromTheStart) {
  Begin(0, false, {SurfaceFormatId::Nv12, TargetCopySize::Scaled, 32, 24});
  Surface& picture = DecodePicture(7);
  EXPECT_EQ(Lock(picture), 7);
  EXPECT_EQ(GetDecodeTargetCopy(picture)->GetSize(), (Size{32, 24}));
  // The application learns the pitch from Begin before a copy exists, so the surface made later
  // must have that same pitch.
  EXPECT_EQ(GetDecodeTargetCopy(picture)->GetPlane()->GetBytePitch(), m_pitch);

  // A scaled copy without a width is refused.
  EXPECT_EQ(
      m_pStrategy->BeginDecodeTargetAccess(device(), {SurfaceFormatId::Nv12, TargetCopySize::Scaled, 0, 24}, m_pitch),
      Status::Fail);
}

// A scaled copy of a target padded to whole macroblocks leaves the padding rows out: the 1080 (or 360) visible rows
// are copied one for one, not squeezed from 1088 (or 368).
TEST_F(TargetAccess, AScaledCopyLeavesOutTheMacroblockPadding) {
  for (const auto& [coded, visible] : {std::pair{1088u, 1080u}, {368u, 360u}}) {
    // The width stays at 64 and copies are not made ahead. The copy is therefore made at the lock,
    // after the test has written its own rows into the target.
    Begin(0, false, {SurfaceFormatId::Nv12, TargetCopySize::Scaled, 64, visible});
    Surface& picture = DecodePicture(1, coded);
    ASSERT_EQ(picture.Lock(device(), 0), Status::Ok);
    const Plane& written = *picture.GetPlane();
    // Neighbouring rows differ by 7, and the values repeat only after 256 rows. Row 540 holds 196;
    // if 1088 rows were squeezed into 1080, it would come from about row 544, which holds 224.
    for (uint32_t row = 0; row < coded; ++row)
      std::fill_n(written.GetCpuAddress() + row * written.GetBytePitch(), 64, static_cast<uint8_t>(row * 7));
    ASSERT_EQ(picture.Unlock(device()), Status::Ok);

    ASSERT_EQ(LockDecodeTarget(device(), picture), Status::Ok);
    Surface& copy = *GetDecodeTargetCopy(picture);
    ASSERT_EQ(copy.Lock(device(), 0), Status::Ok);
    const Plane& read = *copy.GetPlane();
    for (uint32_t row : {0u, visible / 2, visible - 1})
      EXPECT_EQ(read.GetCpuAddress()[row * read.GetBytePitch() + 5], static_cast<uint8_t>(row * 7))
          << coded << " row " << row;
    EXPECT_EQ(copy.Unlock(device()), Status::Ok);
    Close();
  }
}

// A slot taken over while its picture is still locked saves a YV12 picture as luma, then the second chroma plane of
// the surface (U), then the first (V).
TEST_F(TargetAccess, AnEvictedYv12PictureIsSavedLumaThenUThenV) {
  constexpr uint8_t kU = 0x30, kV = 0xD0;
  options.host = sim::HostKind::D3d9;  // YV12 is a Direct3D 9 format
  Begin(0, false, {SurfaceFormatId::Yv12});
  for (uint8_t number = 1; number <= 9; ++number) DecodePicture(number);
  Surface& first = *m_targets[0];
  ASSERT_EQ(first.Lock(device(), 0), Status::Ok);
  // The target keeps its chroma interleaved in one plane, so U goes into the even bytes and V into
  // the odd ones. The saved picture must have them apart.
  const Plane& chroma = *first.GetPlane(1);
  for (uint32_t row = 0; row < chroma.GetHeight(); ++row)
    for (uint32_t x = 0; x < 64; x += 2) {
      chroma.GetCpuAddress()[row * chroma.GetBytePitch() + x] = kU;
      chroma.GetCpuAddress()[row * chroma.GetBytePitch() + x + 1] = kV;
    }
  ASSERT_EQ(first.Unlock(device()), Status::Ok);

  // Nine locks without an unlock in a pool of eight: the last takes the slot of the first, whose
  // picture has to be saved.
  for (const SurfacePtr& target : m_targets) ASSERT_EQ(LockDecodeTarget(device(), *target), Status::Ok);
  const auto saved = FindEvictedPicture(first);
  ASSERT_TRUE(saved.has_value());
  // Each chroma plane has half the pitch and half the rows of the luma. With a pitch of 64 the
  // luma takes 3072 bytes and a chroma plane 768, so U starts at 3072 and V at 3840.
  const uint32_t lumaBytes = saved->pitch * 48, chromaBytes = saved->pitch / 2 * 24;
  EXPECT_EQ(std::to_integer<int>(saved->pData[0]), 1);
  EXPECT_EQ(std::to_integer<int>(saved->pData[lumaBytes]), kU);
  EXPECT_EQ(std::to_integer<int>(saved->pData[lumaBytes + chromaBytes]), kV);
}

}  // namespace
}  // namespace zyl::test
