// Replaying a captured command stream: each replay task sends the next captured indirect buffer, with the addresses,
// sizes and pitches of this session's buffers written over those of the session that was captured. The files come
// from outside: every length, offset and record is checked before it is used.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/picture_pool.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr const char* kPackagePrefix = "lanthIBPackage";
constexpr const char* kPatchInfoPrefix = "lanthIBPatchInfo";
constexpr const char* kInputPicturePrefix = "lanthIBInputPic";
constexpr uint32_t kPictureBitstreamSizeWord = 2;

// The kinds of patch record, with what each writes.
enum class PatchKind : uint32_t {
  Checked = 1,
  BitstreamAddress = 2,
  BitstreamSize = 3,
  FeedbackAddress = 4,
  FeedbackCount = 5,
  ReferenceAddress = 6,
  ReferenceLumaPitch = 7,
  ReferenceChromaPitch = 8,
  TilingA = 9,
  TilingB = 16,
  InputLumaAddress = 17,
  InputChromaAddress = 18,
  InputLumaPitch = 19,
  InputChromaPitch = 20,
  InputChromaRows = 21,
  ClearedA = 22,
  ClearedB = 23,
  PictureBitstreamSize = 24,
};

// Reads the patch file's words in order; a record cut short by the end of the file fails.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* pFile) : m_pFile(pFile) {}
  bool AtEnd() {
    const int c = std::fgetc(m_pFile);
    if (c == EOF) return true;
    std::ungetc(c, m_pFile);
    return false;
  }
  bool Read(uint32_t& word) { return std::fread(&word, sizeof(word), 1, m_pFile) == 1; }

 private:
  std::FILE* m_pFile;
};

}  // namespace

LANTHCommandDumpLoad::~LANTHCommandDumpLoad() { ZYL_CHECK(!patchFile, "IB patch info file handle not NULL"); }

std::string LANTHCommandDumpLoad::FileName(const char* prefix) const {
  char name[64];
  std::snprintf(name, sizeof(name), "%s_%06" PRIu32 ".bin", prefix, m_fileNumber);
  return name;
}

LanthStatus LANTHCommandDumpLoad::LoadInputPicture(Device& device, Surface* pSurface, Size size, bool& loaded) const {
  loaded = false;
  const platform::File file = platform::OpenFile(FileName(kInputPicturePrefix), "rb");
  if (!file) return LanthStatus::Ok;
  loaded = true;
  if (!pSurface) return LanthStatus::Fail;
  SurfaceLock lock(device, *pSurface);
  if (lock.GetStatus() != Status::Ok) return LanthStatus::Fail;
  const Plane* pLuma = pSurface->GetPlane(0);
  const Plane* pChroma = pSurface->GetPlane(1);
  if (!pLuma || !pChroma) return LanthStatus::Fail;
  const auto load = [&](const Plane& plane, uint32_t rows) {
    if (plane.GetBytePitch() < size.width || plane.GetHeight() < rows || !plane.GetCpuAddress()) return false;
    for (uint32_t y = 0; y < rows; ++y) {
      if (std::fread(plane.GetRow(y), 1, size.width, file.get()) != size.width) return false;
    }
    return true;
  };
  // A cut file is no picture: the engine would code what the surface held before.
  return load(*pLuma, size.height) && load(*pChroma, size.height / 2) ? LanthStatus::Ok : LanthStatus::Fail;
}

LanthStatus LANTHCommandRingPlayback::BuildIBPackage(Device& device) {
  if (GetTaskInfo().type != LanthTaskType::Replay) return LANTHCommandRing::BuildIBPackage(device);
  // A captured buffer is whole: a second replay task waits for the next submission.
  if (!IsEmpty()) return LanthStatus::Busy;
  ZYL_TRY(LoadPackage());
  const LANTHPicture* pPicture = Slot(lanth_slot::kInputPicture).pPicture;
  if (const LanthStatus status = m_dumpLoad.LoadInputPicture(
          device, pPicture ? pPicture->GetAttachedSurface() : nullptr, m_pictureSize, m_inputPictureLoaded);
      status != LanthStatus::Ok) {
    ClearIB();
    return status;
  }
  const LanthStatus status = ApplyPatchInfo(device);
  if (status != LanthStatus::Ok) {
    ClearIB();
    return status;
  }
  m_dumpLoad.Advance();
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRingPlayback::LoadPackage() {
  const platform::File file = platform::OpenFile(m_dumpLoad.FileName(kPackagePrefix), "rb");
  if (!file) return LanthStatus::Fail;
  auto& ib = IB();
  const size_t length = std::fread(ib.data(), 1, kLanthIbBytes, file.get());
  if (std::fgetc(file.get()) != EOF) {
    ZYL_REPORT("LANTH IB package is too big.");
    return LanthStatus::Fail;
  }
  if (length % 4 != 0) ZYL_REPORT("LANTH IB package is not DWORD aligned.");
  m_dumpLoad.loadedBytes = static_cast<uint32_t>(length);
  SetIBLength(static_cast<uint32_t>(length / 4));
  return LanthStatus::Ok;
}

LanthStatus LANTHCommandRingPlayback::ApplyPatchInfo(Device& device) {
  if (!m_dumpLoad.patchFile) m_dumpLoad.patchFile = platform::OpenFile(m_dumpLoad.FileName(kPatchInfoPrefix), "rb");
  if (!m_dumpLoad.patchFile) return LanthStatus::Fail;
  const platform::File file = std::move(m_dumpLoad.patchFile);
  RecordReader reader(file.get());

  // Only what was loaded may be written, and only where the whole field lies in it.
  auto* pBytes = reinterpret_cast<uint8_t*>(IB().data());
  const uint32_t length = m_dumpLoad.loadedBytes;
  const auto fits = [length](uint32_t offset, uint32_t bytes) { return uint64_t{offset} + bytes <= length; };
  const auto putWord = [&](uint32_t offset, uint32_t value) {
    if (!fits(offset, 4)) return false;
    std::memcpy(pBytes + offset, &value, 4);
    return true;
  };
  const auto putByte = [&](uint32_t offset, uint8_t value) {
    if (!fits(offset, 1)) return false;
    pBytes[offset] = value;
    return true;
  };
  const auto putAddress = [&](const Plane* pPlane, uint32_t high, uint32_t low) {
    if (!pPlane || !fits(high, 4) || !fits(low, 4)) return false;
    if (high % 4 != 0 || low % 4 != 0) {
      ZYL_REPORT("The offset is not DWORD aligned.");
      return false;
    }
    return ResolveAddresses(device, pPlane, high / 4, low / 4) == LanthStatus::Ok;
  };

  const Surface* pReference = Slot(lanth_slot::kReferenceBuffer).pSurface;
  const LANTHPicture* pPicture = Slot(lanth_slot::kInputPicture).pPicture;
  const Sample* pInput = pPicture ? pPicture->GetEncodeSample() : nullptr;
  const Plane* pInputLuma = pInput ? pInput->GetPlane(0) : nullptr;
  const Plane* pInputChroma = pInput ? pInput->GetPlane(1) : nullptr;
  const Surface* pAttached = pPicture ? pPicture->GetAttachedSurface() : nullptr;
  const auto surfacePlane = [](const Surface* pSurface, uint32_t plane) {
    return pSurface ? pSurface->GetPlane(plane) : nullptr;
  };
  const auto pitchOf = [](const Plane* pPlane) -> std::optional<uint32_t> {
    if (!pPlane) return std::nullopt;
    return pPlane->GetBytePitch();
  };
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  const bool tiled = pCaps && pCaps->GetSettings().refTilingFormat != 0;

  const auto apply = [&](PatchKind kind) {
    using enum PatchKind;
    uint32_t offset = 0;
    if (kind == BitstreamAddress || kind == FeedbackAddress || kind == ReferenceAddress || kind == InputLumaAddress ||
        kind == InputChromaAddress) {
      uint32_t mode = 0;
      if ((kind == InputLumaAddress || kind == InputChromaAddress) && (!reader.Read(mode) || mode > 2)) return false;
      uint32_t high = 0;
      uint32_t low = 0;
      if (!reader.Read(high) || !reader.Read(low)) return false;
      switch (kind) {
        case BitstreamAddress:
          return putAddress(surfacePlane(Slot(lanth_slot::kBitstreamBuffer).pSurface, 0), high, low);
        case FeedbackAddress: return putAddress(surfacePlane(Slot(lanth_slot::kFeedbackBuffer).pSurface, 0), high, low);
        case ReferenceAddress: return putAddress(surfacePlane(pReference, 0), high, low);
        case InputLumaAddress: return putAddress(pInputLuma, high, low);
        default: return putAddress(pInputChroma, high, low);
      }
    }
    if (!reader.Read(offset)) return false;
    const auto putPitch = [&](std::optional<uint32_t> pitch) { return pitch && putWord(offset, *pitch); };
    switch (kind) {
      case Checked: return fits(offset, 4);
      case BitstreamSize:
        return Slot(lanth_slot::kBitstreamBuffer).pSurface && putWord(offset, Slot(lanth_slot::kBitstreamBuffer).value);
      case FeedbackCount:
        return Slot(lanth_slot::kFeedbackBuffer).pSurface && putWord(offset, Slot(lanth_slot::kFeedbackBuffer).value);
      case ReferenceLumaPitch: return putPitch(pitchOf(surfacePlane(pReference, 0)));
      case ReferenceChromaPitch: return putPitch(pitchOf(surfacePlane(pReference, 1)));
      case TilingA: return putByte(offset, tiled ? 1 : 0);
      case TilingB: return putByte(offset, tiled ? 2 : 0);
      case InputLumaPitch: return putPitch(pitchOf(pInputLuma));
      case InputChromaPitch: return putPitch(pitchOf(pInputChroma));
      case InputChromaRows: {
        const Plane* pLuma = surfacePlane(pAttached, 0);
        const Plane* pChroma = surfacePlane(pAttached, 1);
        if (!pLuma || !pChroma || pLuma->GetBytePitch() == 0 || pChroma->GetGpuAddress() < pLuma->GetGpuAddress())
          return false;
        return putWord(
            offset, static_cast<uint32_t>((pChroma->GetGpuAddress() - pLuma->GetGpuAddress()) / pLuma->GetBytePitch()));
      }
      case ClearedA:
      case ClearedB: return putByte(offset, 0);
      case PictureBitstreamSize: {
        const void* pRecord = Slot(lanth_slot::kPicture).pRecord;
        if (!pRecord) return false;
        uint32_t size = 0;
        std::memcpy(&size, static_cast<const uint8_t*>(pRecord) + 4 * kPictureBitstreamSizeWord, 4);
        return putWord(offset, size);
      }
      default: return false;
    }
  };

  while (!reader.AtEnd()) {
    uint32_t kind = 0;
    if (!reader.Read(kind)) return LanthStatus::Fail;
    const bool known = (kind >= 1 && kind <= 9) || (kind >= 16 && kind <= 24);
    if (!known || !apply(static_cast<PatchKind>(kind))) return LanthStatus::Fail;
  }
  return LanthStatus::Ok;
}

}  // namespace zyl
