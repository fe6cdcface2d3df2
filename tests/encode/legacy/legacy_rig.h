// A device on a chip with the older encode engine, whose submissions a recording engine keeps.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/legacy/h264_full_encoder.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/kernel/engine.h"
#include "support/clips.h"
#include "support/device_fixture.h"

namespace zyl::test {

// Keeps the words of every submission it runs, with the addresses of the allocations announced for it, and hands the
// work on to the engine behind it when there is one.
class RecordingLanthEngine : public sim::Engine {
 public:
  struct Recorded {
    std::vector<uint32_t> words;
    uint32_t sessionId = 0;
  };
  void Execute(const sim::Submission& submission) override {
    {
      const std::scoped_lock lock(mutex);
      submissions.push_back({{submission.Words().begin(), submission.Words().end()}, submission.SessionId()});
    }
    if (pNext && skipWork) pNext->Skip(submission);
    if (pNext && !skipWork) pNext->Execute(submission);
  }
  void Skip(const sim::Submission& submission) override {
    if (pNext) pNext->Skip(submission);
  }
  void OnContextDestroyed(sim::ContextHandle context) override {
    if (pNext) pNext->OnContextDestroyed(context);
  }
  std::vector<Recorded> Submissions() {
    const std::scoped_lock lock(mutex);
    return submissions;
  }

  std::mutex mutex;
  std::vector<Recorded> submissions;
  sim::Engine* pNext = nullptr;
  bool skipWork = false;  // the engine behind writes only what the driver polls
};

class LegacyRig : public DeviceTest {
 protected:
  LegacyRig() { options.chip = {110, 20}; }

  // With `running`, the machine's engine does the work as well.
  void AttachRecorder(bool running = false) {
    recorder->pNext = running ? &machine().GetEncodeEngine() : nullptr;
    kernel().GetScheduler().Attach(sim::EngineClass::Encode, recorder);
  }
  SurfacePtr MakeBuffer(uint32_t bytes) {
    return MakeSurface(device(), 256, (bytes + 255) / 256, SurfaceFormatId::X8,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable});
  }
  SurfacePtr MakeNv12(uint32_t width, uint32_t height, uint32_t flags = 0) {
    return MakeSurface(
        device(), width, height, SurfaceFormatId::Nv12,
        {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable | flags});
  }

  const std::shared_ptr<RecordingLanthEngine> recorder = std::make_shared<RecordingLanthEngine>();
};

// Encodes on the older engine through the driver's encoder, and keeps what comes out and what the engine
// reconstructed.
class LegacyEncoderRig : public LegacyRig {
 protected:
  LegacyEncoderRig(uint32_t width, uint32_t height) : width(width), height(height) {}

  void ListenToTheEngine() {
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      const std::scoped_lock lock(mutex);
      reconstructions.push_back(picture);
    });
  }
  void Open(LanthFullSetup setup = {}) {
    ListenToTheEngine();
    setup.width = width;
    setup.height = height;
    setup.numerator = 30;
    setup.denominator = 1;
    if (setup.profile == 0) setup.profile = 77;
    if (setup.level == 0) setup.level = 30;
    encoder = std::make_unique<LANTHEncoderH264Full>(setup);
    ASSERT_EQ(encoder->Initialize(device()), LanthStatus::Ok);
  }
  void TearDown() override {
    if (encoder) EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
    machine().GetEncodeEngine().SetPictureListener({});
  }

  SurfacePtr Upload(const Picture& picture, uint32_t flags = 0) {
    SurfacePtr surface = MakeNv12(picture.Width(), picture.Height(), flags);
    SurfaceLock lock(device(), *surface);
    const sim::PictureView view = picture.View();
    for (uint32_t plane = 0; plane < 2; ++plane) {
      const uint32_t rows = plane == 0 ? picture.Height() : (picture.Height() + 1) / 2;
      for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(surface->GetPlane(plane)->GetRow<uint8_t>(y), view.planes[plane].Row(y), picture.Width());
    }
    return surface;
  }
  LanthStatus Encode(Surface* pSurface, LanthPictureParameters parameters = {}) {
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(pSurface)}};
    uint32_t id = 0;
    return encoder->Encode(device(), std::span(items).first(pSurface ? 2 : 1), id);
  }
  void Drain() {
    std::array<LanthOutput, 16> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(encoder->GetOutputs(device(), false, count, outputs.data()), LanthStatus::Ok);
    // A rejected picture is handed out, then coded again.
    const LanthOutput* pLast = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      if (outputs[i].status == 3) continue;
      ASSERT_EQ(outputs[i].status, 1u);
      stream.insert(stream.end(), outputs[i].pData, outputs[i].pData + outputs[i].size);
      types.push_back(outputs[i].pictureType);
      pLast = &outputs[i];
    }
    if (pLast) ASSERT_EQ(encoder->ReleaseOutputResource(device(), pLast->outputId), LanthStatus::Ok);
  }
  void EncodeClip(const Clip& clip) {
    for (const Picture& picture : clip) {
      SurfacePtr surface = Upload(picture);
      ASSERT_EQ(Encode(surface.get()), LanthStatus::Ok);
      Drain();
    }
    LanthPictureParameters flush{.flush = 1};
    ASSERT_EQ(Encode(nullptr, flush), LanthStatus::Ok);
    Drain();
  }
  // The engine's reconstructions in decode order, or in output order for a stream of one IDR picture, cropped to the
  // picture.
  std::vector<Picture> Reconstructions(bool outputOrder = false) {
    std::vector<Picture> pictures;
    const std::scoped_lock lock(mutex);
    std::vector<sim::EncodedPicture> ordered = reconstructions;
    if (outputOrder) std::ranges::stable_sort(ordered, {}, &sim::EncodedPicture::pictureOrder);
    for (const sim::EncodedPicture& r : ordered) {
      Picture picture(sim::Format::Nv12, width, height);
      const sim::PictureView view = picture.View();
      for (uint32_t y = 0; y < height; ++y) std::memcpy(view.planes[0].Row(y), &r.luma[y * r.width], width);
      for (uint32_t y = 0; y < height / 2; ++y) std::memcpy(view.planes[1].Row(y), &r.chroma[y * r.width], width);
      pictures.push_back(picture);
    }
    return pictures;
  }

  const uint32_t width;
  const uint32_t height;
  std::unique_ptr<LANTHEncoderH264Full> encoder;
  std::mutex mutex;
  std::vector<sim::EncodedPicture> reconstructions;
  sim::ByteVector stream;
  std::vector<uint32_t> types;
};

// The packages of an indirect buffer: {size, id, payload}.
struct Package {
  uint32_t id = 0;
  std::vector<uint32_t> payload;
};

inline std::vector<Package> PackagesOf(const std::vector<uint32_t>& words) {
  std::vector<Package> packages;
  for (size_t at = 0; at + 2 <= words.size();) {
    const uint32_t size = words[at];
    if (size < 8 || size % 4 != 0 || at + size / 4 > words.size()) break;
    packages.push_back({words[at + 1], {words.begin() + at + 2, words.begin() + at + size / 4}});
    at += size / 4;
  }
  return packages;
}

inline std::vector<uint32_t> IdsOf(const std::vector<Package>& packages) {
  std::vector<uint32_t> ids;
  for (const Package& package : packages) ids.push_back(package.id);
  return ids;
}

}  // namespace zyl::test
