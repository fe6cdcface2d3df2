/*
 * Answers how a picture's planes lie in memory: pitch, aligned height, offsets, total size and
 * tiling word. InitWithTiling reads the chip's address registers and creates the address library's
 * manager with them. While that manager exists, GetSurfaceTiling asks it for one plane, or for
 * luma and chroma when the request matches the decoder's luma format; without it, fixed alignment
 * rules give the answer. The later family changes which registers are read and adds a secondary
 * tile mode.
 */
#include "gpu/tiling/tiling_managers.h"

#include <algorithm>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/surface/formats.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kMemoryConfigRegister = 0x09D8;
constexpr uint32_t kBackendConfigRegister = 0x263D;
constexpr uint32_t kAddressConfigRegister = 0x263E;
constexpr uint32_t kBackendMapRegister = 0x263F;
constexpr uint32_t kRasterConfigRegister = 0xA0D4;
constexpr uint32_t kSecondRasterConfigRegister = 0xA0D5;

constexpr uint32_t kMacroTileMode = 7;
constexpr uint32_t kDisplay64KiBSwizzleMode = 10;

// The decode engine's interleaved planes are laid out as elements of four bytes.
constexpr uint32_t kInterleavedElementBytes = 4;

// The rules that hold without the address library. Pitch, height and size are all aligned to one unit.
constexpr uint32_t kFixedAlignment = 256;
constexpr uint32_t kDefaultTilingWord = 0x2000;

// The pitch is in pixels, so the narrower the pixel, the coarser the step. An R8 plane 1920 wide
// gets 2048 (steps of 1024), and its Rg8 chroma, 960 wide, gets 1024 (steps of 512).
uint32_t GetPitch(uint32_t width, PlaneFormat format) {
  const uint32_t pixelsPerWord = format == PlaneFormat::R8 ? 4 : format == PlaneFormat::Rg8 ? 2 : 1;
  return AlignUp(width, kFixedAlignment * pixelsPerWord);
}

uint32_t GetAlignedHeight(uint32_t height) { return AlignUp(height, kFixedAlignment); }
uint32_t AlignSurfaceSize(uint32_t size) { return AlignUp(size, kFixedAlignment); }

// Room for the picture either as a frame or as two fields.
uint32_t GetTiledNv12Size(uint32_t width, uint32_t height) {
  const uint32_t pitch = GetPitch(width, PlaneFormat::R8);
  const auto pictureSize = [pitch](uint32_t rows) {
    return pitch * (GetAlignedHeight(rows) + GetAlignedHeight(rows / 2));
  };
  // At 1920x1080 the two fields need 2 * 2048 * (768 + 512) + 768 = 5243648 bytes and the frame
  // 2048 * (1280 + 768) + 256 = 4194560, so the fields decide: each is aligned in height on its
  // own.
  return std::max(2 * pictureSize(height / 2) + 3 * kFixedAlignment, pictureSize(height) + kFixedAlignment);
}

// Widened first, because the product in bits can pass 32 bits well before the size in bytes does.
uint64_t PictureBytes(const PlaneInfo& plane) { return uint64_t{plane.pitch} * plane.height * plane.bitsPerPixel / 8; }

uint64_t AlignTo(const PlaneInfo& plane, uint64_t bytes) { return AlignUp(bytes, uint64_t{plane.baseAlignment}); }

// The size is worked out from pitch and height instead of taken from the library, so it follows a
// pitch that LayOutTwoPlanes has changed.
PlaneTiling Describe(const PlaneInfo& plane) {
  return {.tilingWord = plane.tilingWord,
          .pitch = plane.pitch,
          .height = plane.height,
          .bitsPerPixel = plane.bitsPerPixel,
          .size = static_cast<uint32_t>(AlignTo(plane, PictureBytes(plane)))};
}

void DescribeFirstPlane(const PlaneInfo& plane, SurfaceTilingInfo& info) {
  info.tileIndex = plane.tileIndex;
  info.tileMode = plane.tileMode;
  info.luma = Describe(plane);
  info.baseAlignment = plane.baseAlignment;
}

// These two answer the bytes of the picture.
std::optional<uint64_t> LayOutOnePlane(const PlotrixManager& library, const SurfaceTilingRequest& picture,
                                       SurfaceTilingInfo& info) {
  const std::optional<PlaneInfo> plane = library.ComputePlaneInfo(picture);
  if (!plane) return std::nullopt;
  DescribeFirstPlane(*plane, info);
  return AlignTo(*plane, PictureBytes(*plane));
}

std::optional<uint64_t> LayOutTwoPlanes(const PlotrixManager& library, const DecodeHWConfig& decoder,
                                        SurfaceTilingRequest picture, SurfaceTilingInfo& info) {
  const bool interleaved = decoder.GetDecodeYPlaneTileFormat() == PlaneFormat::R8Interleaved;
  // The library is asked in elements, so 1920 pixels become 480. This must come before the copy
  // for chroma, which halves the reduced width.
  if (interleaved) picture.width = DivideRoundUp(picture.width, kInterleavedElementBytes);
  SurfaceTilingRequest halved = picture;
  halved.width /= 2;
  halved.height /= 2;
  halved.planeFormat = static_cast<uint32_t>(decoder.GetDecodeUVPlaneTileFormat());

  std::optional<PlaneInfo> luma = library.ComputePlaneInfo(picture);
  std::optional<PlaneInfo> chroma = library.ComputePlaneInfo(halved);
  if (!luma || !chroma) return std::nullopt;
  if (interleaved) {
    // Back from elements to pixels: a luma pitch of 512 elements of 32 bits becomes 2048 pixels of
    // 8 bits, with the bytes per row unchanged.
    luma->pitch *= luma->bitsPerPixel / 8;
    luma->bitsPerPixel = 8;
    chroma->pitch *= chroma->bitsPerPixel / 8;
    chroma->bitsPerPixel = 16;
  }
  // The decode engine has one pitch for both planes.
  luma->pitch = std::max(luma->pitch, 2 * chroma->pitch);
  // Luma 2048 with chroma 1280 ends as 2560 and 1280. Both pitches must be final before the
  // offsets and sizes below are taken from them.
  chroma->pitch = luma->pitch / 2;

  // Chroma must start on its own alignment, so the luma bytes are rounded by chroma's and not by
  // luma's.
  const uint64_t chromaOffset = AlignTo(*chroma, PictureBytes(*luma));
  const uint64_t chromaSize = AlignTo(*chroma, PictureBytes(*chroma));
  DescribeFirstPlane(*luma, info);
  info.chroma = Describe(*chroma);
  // The narrowing loses nothing in an accepted layout: both values are at most the returned total,
  // and GetSurfaceTiling refuses a total beyond 32 bits.
  info.chromaOffset = static_cast<uint32_t>(chromaOffset);
  info.chromaEnd = static_cast<uint32_t>(chromaOffset + chromaSize);

  const bool hasChromaCopy = decoder.UsesThirdPlane() && !interleaved;
  // The library's size was computed before the pitches were matched, so the larger of it and the
  // current picture is reserved for the copy.
  return chromaOffset + chromaSize + (hasChromaCopy ? std::max(chroma->size, PictureBytes(*chroma)) : 0);
}

}  // namespace

TilingManagerFamily110::~TilingManagerFamily110() {
  ZYL_CHECK(!m_pPlotrixManager, "Memory leak: m_pPlotrixManager was not released!");
  ReleaseResources();
}

Status TilingManagerFamily110::Init(Device& device) {
  const DecodeHWConfig* pDecoder = device.GetDecodeHWConfig();
  // Without a decoder configuration, or with an override other than 1 or 2, surface tiling is
  // reported as off.
  m_surfaceTilingEnabled = pDecoder && IsAnyOf(pDecoder->GetTilingOverride(), 1u, 2u);
  return Status::Ok;
}

Status TilingManagerFamily110::InitWithTiling(Device& device, const TilingChipInfo& chip) {
  // Init is virtual: the later family's version leaves m_surfaceTilingEnabled false, whatever the
  // decoder says.
  if (const Status status = Init(device); !ZYL_CHECK(status == Status::Ok, "Inherited Init() failed!")) return status;
  const std::optional<AddressConfigBlock> config = GetAddrConfigRegister(device);
  if (!ZYL_CHECK(config, "GetAddrConfigRegister() failed!")) return Status::Fail;

  // A manager left from an earlier call is reported and released, and set-up then goes on with a
  // new one.
  if (!ZYL_CHECK(!m_pPlotrixManager, "m_pPlotrixManager is not NULL on Init()!")) ReleaseResources();
  m_pPlotrixManager = Make<PlotrixManager>();
  if (!ZYL_CHECK(m_pPlotrixManager, "Couldn't allocate PlotrixManager!")) return Status::Fail;
  return m_pPlotrixManager->Init(chip, *config);
}

void TilingManagerFamily110::ReleaseResources() {
  if (m_pPlotrixManager) m_pPlotrixManager->Release();
  m_pPlotrixManager.reset();
}

std::optional<AddressConfigBlock> TilingManagerFamily110::GetAddrConfigRegister(Device& device) const {
  const uint32_t addressConfig = device.ReadRegister(kAddressConfigRegister);
  const uint32_t memoryConfig = device.ReadRegister(kMemoryConfigRegister);
  const uint32_t backendConfig = device.ReadRegister(kBackendConfigRegister);
  device.ReadRegister(kBackendMapRegister);  // the library has no use for it
  // A memory configuration ending in binary 110 gives bank code 2 and rank code 1; the backend
  // field is bits 16 to 23.
  return AddressConfigBlock{.addressConfig = addressConfig,
                            .backendConfig = backendConfig >> 16 & 0xFF,
                            .bankCode = memoryConfig & 3,
                            .rankCode = memoryConfig >> 2 & 1};
}

bool TilingManagerFamily110::IsTiledNv12Format(SurfaceFormatId format) const {
  return IsAnyOf(format, SurfaceFormatId::Nv12Tiled, SurfaceFormatId::Nv12Stacked);
}

uint32_t TilingManagerFamily110::GetTileMode(SurfaceFormatId format) const {
  return IsTiledNv12Format(format) ? kMacroTileMode : 0;
}

Status TilingManagerFamily110::GetSurfaceTiling(Device& device, const SurfaceTilingRequest& request,
                                                SurfaceTilingInfo& info) const {
  if (!m_pPlotrixManager) {
    info = FixedTiling(request);
    return Status::Ok;
  }

  // A stacked surface is two pictures of one field each.
  const uint32_t pictures = request.format == SurfaceFormatId::Nv12Stacked ? 2 : 1;
  SurfaceTilingRequest picture = request;
  // A stacked request of 2160 rows is laid out as 1080 and its size doubled at the end; the
  // offsets in info are those of the first picture.
  picture.height /= pictures;

  const DecodeHWConfig* pDecoder = device.GetDecodeHWConfig();
  const bool twoPlanes = IsTiledNv12Format(request.format) && pDecoder &&
                         pDecoder->GetDecodeYPlaneTileFormat() == PlaneFormat{request.planeFormat};
  const std::optional<uint64_t> size = twoPlanes ? LayOutTwoPlanes(*m_pPlotrixManager, *pDecoder, picture, info)
                                                 : LayOutOnePlane(*m_pPlotrixManager, picture, info);
  // Dividing the limit keeps the multiplication below from wrapping: each of two stacked pictures
  // may take at most 2147483647 bytes. On this failure info may already be filled in, so only the
  // status counts.
  if (!size || *size > UINT32_MAX / pictures) return Status::Fail;
  info.totalSize = static_cast<uint32_t>(*size) * pictures;
  return Status::Ok;
}

SurfaceTilingInfo TilingManagerFamily110::FixedTiling(const SurfaceTilingRequest& request) const {
  const auto plane = [](uint32_t width, uint32_t height, PlaneFormat format, uint32_t bytesPerPixel) {
    PlaneTiling tiling{
        .pitch = GetPitch(width, format), .height = GetAlignedHeight(height), .bitsPerPixel = 8 * bytesPerPixel};
    tiling.size = AlignSurfaceSize(tiling.pitch * tiling.height * bytesPerPixel);
    return tiling;
  };
  // At 1920x1080 luma takes 2048 * 1280 = 2621440 bytes and chroma 1024 * 768 * 2 = 1572864, so
  // chroma ends at 4194304. The total is larger, 5243648, because it also leaves room for two
  // fields.
  SurfaceTilingInfo info{.tileMode = GetTileMode(request.format),
                         .secondaryTileMode = GetSecondaryTileMode(request.format),
                         .luma = plane(request.width, request.height, PlaneFormat::R8, 1),
                         .chroma = plane(request.width / 2, request.height / 2, PlaneFormat::Rg8, 2),
                         .baseAlignment = kFixedAlignment,
                         .totalSize = GetTiledNv12Size(request.width, request.height)};
  info.luma.tilingWord = kDefaultTilingWord;
  info.chromaOffset = info.luma.size;
  info.chromaEnd = info.chromaOffset + info.chroma.size;
  return info;
}

uint32_t TilingManagerFamily141::GetSecondaryTileMode(SurfaceFormatId format) const {
  return IsTiledNv12Format(format) ? kDisplay64KiBSwizzleMode : 0;
}

std::optional<AddressConfigBlock> TilingManagerFamily141::GetAddrConfigRegister(Device& device) const {
  // The backend register is passed on whole here, where the earlier family cuts out a field, and
  // the bank and rank codes stay 0.
  const AddressConfigBlock config{.addressConfig = device.ReadRegister(kAddressConfigRegister),
                                  .backendConfig = device.ReadRegister(kBackendConfigRegister)};
  // The library has no use for these two.
  device.ReadRegister(kRasterConfigRegister);
  device.ReadRegister(kSecondRasterConfigRegister);
  return config;
}

}  // namespace zyl
