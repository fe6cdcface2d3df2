// The buffers of every codec, and the order of a decoder's calls, on both hosts.

#include <algorithm>
#include <filesystem>
#include <random>

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "sim/media/reference_codec.h"
#include "sim/media/stream_reader.h"
#include "zyl/decode_parts.h"
#include "zyl/dxva_h264.h"

namespace zyl::fuzz {
namespace {

using namespace profile;
using sim::BufferType;

constexpr Option kOptions[] = {{Setting::HWKESTO_NumInputBuffers, 3},    {Setting::HWKESTO_InvertEndianBitstream},
                               {Setting::HWKESTO_EnableArrayOfTextures}, {Setting::ADT_Disable},
                               {Setting::DelayedDecodeSubmissions, 2},   {Setting::MJPEGDecodeMode, 0}};

// Seeds store positions in this table and in kTargetFormats, so reordering either changes what
// saved inputs mean. A profile that a seed uses must be listed here.
constexpr Guid kProfiles[] = {
    kH264Vld,     kH264Stereo,  kH264Mvc,  kH264FastLock, kHevcMain,  kHevcMain10,   kVp9Profile0,
    kVp9Profile2, kAv1Profile0, kMpeg2Vld, kMpeg2And1Vld, kMpeg2Idct, kMpeg4Private, kMpeg4AdvancedSimple,
    kVc1Vld,      kVc1Private,  kVc1Idct,  kWmv9Idct,     kMjpeg};
constexpr sim::Format kTargetFormats[] = {sim::Format::Nv12, sim::Format::P010, sim::Format::Yuy2};

constexpr uint32_t kSide = 64;
// A 64 x 64 picture has 4 * 4 = 16 macroblocks. This is the count sent with every buffer unless
// the input alters it, and it sizes the records of IdctClip.
constexpr uint32_t kMacroblocks = (kSide / 16) * (kSide / 16);
// FilmGrain serves as the highest type: TakeBuffer draws from 1 up to and including it.
constexpr uint32_t kBufferTypes = static_cast<uint32_t>(BufferType::FilmGrain);
constexpr size_t kMaxBuffers = 8;
constexpr int kMaxSteps = 96;

// ToSeed writes these values as bytes and TakeStep reads them back, so a step inserted in the
// middle changes the meaning of saved inputs. Count must stay last, as it bounds the draw.
enum class Step : uint8_t {
  Decode,
  Damage,
  DamageAndDecode,
  DamageParametersAndDecode,
  Resize,
  BeginFrame,
  Submit,
  EndFrame,
  ReadStatus,
  Downsample,
  NewPicture,
  AddBuffer,
  Count
};

// It keeps a picture's buffers, so that a few bytes of input are enough to send them again with one field changed.
class Player {
 public:
  Player(sim::Host& host, Input& input) : m_host(host), m_input(input) {
    // Braces evaluate from left to right, so the input gives profile, width, height and format in
    // this order. ToSeed writes its four bytes to match.
    const sim::DecoderDesc desc{input.Pick(kProfiles), input.Or(kSide), input.Or(kSide), input.Pick(kTargetFormats)};
    m_pDecoder = host.CreateDecoder(desc);
    // Targets get the plain size even if the decoder was created with an altered one, so the two
    // can disagree.
    m_targetDesc = {.format = desc.format, .width = kSide, .height = kSide, .decodeTarget = true};
  }

  void TakeStep() {
    switch (static_cast<Step>(m_input.Below(static_cast<size_t>(Step::Count)))) {
      case Step::Decode: return Decode();
      case Step::Damage: return Damage(PickBuffer());
      case Step::DamageAndDecode: return DecodeDamaged(PickBuffer());
      // In the seeds the first buffer holds the picture parameters, because NewPicture starts the
      // list with it. The list always has at least one buffer, so front() is valid.
      case Step::DamageParametersAndDecode: return DecodeDamaged(m_buffers.front());
      case Step::Resize: return Resize(PickBuffer());
      case Step::BeginFrame: return m_pDecoder->BeginFrame(PickTarget());
      case Step::Submit: return m_pDecoder->Submit(Buffers());
      case Step::EndFrame: return m_pDecoder->EndFrame();
      case Step::ReadStatus: {
        // The parentheses matter: they make a buffer of 0 to 255 zero bytes, where braces would
        // make a single byte with that value.
        Bytes reports(m_input.Raw<uint8_t>());
        return m_pDecoder->ReadStatus(reports);
      }
      case Step::Downsample: return Downsample();
      case Step::NewPicture: m_buffers = {TakeBuffer()}; return;
      default:
        // A full list takes nothing from the input. A seed with more than eight buffers in a
        // picture would therefore have the ninth one's block read as steps.
        if (m_buffers.size() < kMaxBuffers) m_buffers.push_back(TakeBuffer());
    }
  }

 private:
  struct Buffer {
    BufferType type = BufferType::PictureParameters;
    Bytes data;
  };

  Buffer TakeBuffer() {
    // The type is stored less one: byte 0 gives type 1, and ToSeed subtracts the one again.
    const BufferType type{1 + m_input.Below(kBufferTypes)};
    const auto data = m_input.TakeBlock();
    return {type, {data.begin(), data.end()}};
  }

  Buffer& PickBuffer() { return m_input.Pick(m_buffers); }
  // The change stays in the kept buffer, so later decodes send it too until NewPicture replaces
  // the list; DecodeDamaged is the variant that restores it.
  void Damage(Buffer& buffer) { m_input.Damage(std::as_writable_bytes(std::span(buffer.data))); }
  // The 16-bit type keeps the new size at 65,535 bytes or less. A buffer of 100 bytes normally
  // shrinks to 50; one that grows is filled up with zeros.
  void Resize(Buffer& buffer) { buffer.data.resize(m_input.Or(static_cast<uint16_t>(buffer.data.size() / 2))); }

  std::vector<sim::DecodeBuffer> Buffers() {
    std::vector<sim::DecodeBuffer> buffers;
    // Drawn once per submission, so all its buffers claim the same count.
    const uint32_t macroblocks = m_input.Or(kMacroblocks);
    for (const Buffer& buffer : m_buffers) buffers.push_back({buffer.type, buffer.data, 0, macroblocks});
    return buffers;
  }

  sim::HostSurface& PickTarget() {
    std::unique_ptr<sim::HostSurface>& pTarget = m_input.Pick(m_targets);
    // A slot is filled at its first use and then keeps its surface, even after Downsample has
    // changed m_targetDesc. The input is asked whether to misbehave only when a surface is
    // created, so a reused slot consumes fewer bytes.
    if (!pTarget) pTarget = m_host.CreateSurface(m_input.Misbehaves() ? PickOtherTarget() : m_targetDesc);
    return *pTarget;
  }

  sim::SurfaceDesc PickOtherTarget() {
    // Both sides are even and lie between 2 and 2 + 2 * 63 = 128, so a target can be far smaller
    // than the 64 x 64 picture or twice its size.
    return {m_input.Pick(kTargetFormats), 2 + 2 * m_input.Below(kSide), 2 + 2 * m_input.Below(kSide), 1, true};
  }

  void Decode() {
    m_pDecoder->BeginFrame(PickTarget());
    // A refused submission must not skip EndFrame, or the frame would stay open and the next
    // BeginFrame would meet it. If BeginFrame itself fails, neither call follows.
    Attempt([&] { m_pDecoder->Submit(Buffers()); });
    m_pDecoder->EndFrame();
  }

  // The damage lasts for this picture only.
  void DecodeDamaged(Buffer& buffer) {
    const Bytes sound = buffer.data;
    Damage(buffer);
    // Decode can throw, and without this Attempt the restoring line below would be skipped.
    Attempt([&] { Decode(); });
    buffer.data = sound;
  }

  void Downsample() {
    // The new description stays even if the decoder refuses the setting, and targets created later
    // use it.
    m_targetDesc = PickOtherTarget();
    m_pDecoder->SetDownsampling(m_targetDesc.format, m_input.Or(m_targetDesc.width), m_input.Or(m_targetDesc.height));
  }

  sim::Host& m_host;
  Input& m_input;
  sim::SurfaceDesc m_targetDesc;
  std::array<std::unique_ptr<sim::HostSurface>, 8> m_targets;
  // One empty buffer of picture parameters, so that picking a buffer works before any NewPicture
  // step.
  std::vector<Buffer> m_buffers{1};
  // Declared last and so destroyed first, while the targets it has decoded to still exist.
  std::unique_ptr<sim::HostDecoder> m_pDecoder;
};

// Seeds

struct Clip {
  Guid profile;
  sim::Format format = sim::Format::Nv12;
  // One list of buffers per picture. The picture parameters come first, which Recast and ToSeed
  // rely on.
  std::vector<std::vector<std::pair<BufferType, Bytes>>> pictures;
};

Clip Encode(const std::string& encoder, const std::string& options, const std::string& extension,
            const std::string& pixelFormat = "yuv420p") {
  // The random part keeps processes that make their seeds at the same time from writing to the
  // same file.
  const std::string name = "zyl_seed_" + std::to_string(std::random_device()()) + "." + extension;
  const std::string path = std::filesystem::temp_directory_path() / name;
  sim::EncodeStream({encoder, options, pixelFormat, kSide, kSide, /*frames=*/3}, path);

  Clip clip;
  sim::StreamReader reader(path, {[&](const sim::DxvaPicture& picture) {
                             clip.profile = picture.decoder.profile;
                             clip.format = picture.decoder.format;
                             auto& buffers = clip.pictures.emplace_back();
                             for (const sim::DecodeBuffer& buffer : picture.Buffers())
                               buffers.emplace_back(buffer.type, Bytes(buffer.data.begin(), buffer.data.end()));
                           }});
  while (reader.Advance()) continue;
  std::filesystem::remove(path);
  return clip;
}

template <typename Record>
Bytes BytesFrom(const Record& record) {
  // This copies the object's memory as it is, so Record must be plain data without pointers.
  const auto* pFirst = reinterpret_cast<const uint8_t*>(&record);
  return {pFirst, pFirst + sizeof record};
}

// For a profile that no encoder here serves: a related codec's slices, under other picture parameters.
Clip Recast(Clip clip, const Guid& profile, const Bytes& parameters) {
  clip.profile = profile;
  for (auto& picture : clip.pictures) {
    // Only the bytes are replaced; the buffer keeps its type and its place at the front.
    picture.front().second = parameters;
    std::erase_if(picture, [](const auto& buffer) { return buffer.first == BufferType::InverseQuantization; });
  }
  return clip;
}

Clip IdctClip(const Guid& profile, const Bytes& parameters) {
  Clip clip{profile};
  // One picture of zeros apart from its parameters: 16 * 32 = 512 bytes of macroblock control and
  // 128 of residuals.
  clip.pictures = {{{BufferType::PictureParameters, parameters},
                    {BufferType::MacroblockControl, Bytes(kMacroblocks * 32)},
                    {BufferType::ResidualDifference, Bytes(128)}}};
  if (profile != kMpeg2Idct) clip.pictures[0].emplace_back(BufferType::DeblockingControl, Bytes(kMacroblocks * 6));
  return clip;
}

// This writes the bytes that Run and Player will read, in the same order: the setup, the decoder's
// description, then the steps. A change to what a step draws from the input must be made here too,
// or all bytes after it are read out of place.
Bytes ToSeed(const Setup& setup, const Clip& clip) {
  constexpr uint8_t kSound = 0;
  constexpr uint8_t kStatusBytes = 48;
  const auto indexIn = [](const auto& table, const auto& value) {
    return static_cast<uint8_t>(std::ranges::find(table, value) - std::begin(table));
  };
  Bytes seed = setup.ToBytes();
  const auto add = [&](auto... bytes) { (seed.push_back(static_cast<uint8_t>(bytes)), ...); };

  add(indexIn(kProfiles, clip.profile), kSound, kSound, indexIn(kTargetFormats, clip.format));
  uint8_t target = 0;
  for (const auto& picture : clip.pictures) {
    for (const auto& [type, data] : picture) {
      // The type of the first buffer marks the start of a picture, so parameters followed by two
      // slice buffers give NewPicture, AddBuffer, AddBuffer. Another buffer of that first type
      // would start the list afresh.
      add(type == picture.front().first ? Step::NewPicture : Step::AddBuffer, static_cast<uint32_t>(type) - 1);
      AppendBlock(seed, data);
    }
    // The three bytes are the target's slot, a well-behaved new surface and the plain macroblock
    // count. Each picture needs an unused slot, since PickTarget skips the second byte for a
    // filled one.
    add(Step::Decode, target++, kSound, kSound);
  }
  add(Step::ReadStatus, kStatusBytes);
  return seed;
}

}  // namespace

std::vector<Bytes> MakeSeeds() {
  const std::string x265 = "x265-params=log-level=none:pools=none:frame-threads=1:info=0:qp=45:scaling-list=default";
  const Clip h264 = Encode("libx264", "qp=45 x264-params=slices=2", "mp4");
  const Clip mpeg2 = Encode("mpeg2video", "qmin=31 bf=1", "m2v");
  const Clip mpeg4 = Encode("mpeg4", "qmin=31 bf=1 mpeg_quant=1", "mp4");
  // VC-1's advanced profile gives the size in luma samples less one, despite the field names: 63
  // here, not the 3 of a macroblock count.
  const Bytes vc1 = BytesFrom(dxva::PictureParameters{.picWidthInMbMinus1 = kSide - 1,
                                                      .picHeightInMbMinus1 = kSide - 1,
                                                      .picStructure = dxva::kFrame,
                                                      .bidirectionalAveragingMode = dxva::kVc1AdvancedProfile});
  Bytes stereo = h264.pictures.front().front().second;
  // The H.264 parameters stay at the start, and the bytes added behind them are zero.
  stereo.resize(sizeof(dxva::PicParamsH264Mvc));

  Clip multiview = h264;
  multiview.profile = kH264Mvc;
  // The extra buffer goes in second place, because ToSeed and DamageParametersAndDecode expect the
  // parameters first.
  for (auto& picture : multiview.pictures)
    picture.emplace(picture.begin() + 1, BufferType::MacroblockControl,
                    Bytes(sizeof(engine::H264Multiview) + sizeof(uint32_t)));

  const std::vector<Clip> older = {
      h264,
      mpeg2,
      mpeg4,
      multiview,
      Recast(h264, kH264Stereo, stereo),
      Recast(mpeg2, kVc1Vld, vc1),
      Recast(mpeg4, kMpeg4Private, BytesFrom(dxva::PicParamsMpeg4Private{.width = kSide, .height = kSide})),
      IdctClip(kMpeg2Idct, mpeg2.pictures.front().front().second),
      IdctClip(kVc1Idct, vc1)};
  const Clip hevc = Encode("libx265", x265, "mp4");
  const Clip jpeg = Encode("mjpeg", "qmin=31", "avi", "yuvj420p");
  const Clip vp9 = Encode("libvpx-vp9", "cpu-used=5 crf=60", "ivf");
  const Clip av1 = Encode("libaom-av1", "cpu-used=8 crf=60 aom-params=film-grain-test=1", "ivf");
  const Clip hevc10 = Encode("libx265", x265, "mp4", "yuv420p10le");

  // Each chip is paired with the clips to try on it. The 9 + 5 + 5 + 5 clips, on two hosts each,
  // make 48 seeds.
  const std::pair<sim::ChipId, std::vector<Clip>> chips[] = {{{110, 20}, older},
                                                             {{130, 80}, {h264, mpeg2, hevc, hevc10, jpeg}},
                                                             {{142, 1}, {h264, mpeg4, hevc10, vp9, jpeg}},
                                                             {{143, 40}, {h264, hevc, vp9, av1, jpeg}}};
  std::vector<Bytes> seeds;
  for (const auto& [chip, clips] : chips) {
    for (const Clip& clip : clips) {
      for (const sim::HostKind host : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
        seeds.push_back(ToSeed(Setup::For(chip, host), clip));
        // Room for the fuzzer's own steps, behind the valid ones.
        AppendSoundChoices(seeds.back(), 128, static_cast<uint32_t>(seeds.size()));
      }
    }
  }
  return seeds;
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>(), kOptions);
  Attempt([&] {
    Player player(rig.GetHost(), input);
    // A seed of three pictures with eight buffers each takes 3 * 9 + 1 = 28 steps, which leaves 68
    // for whatever the fuzzer appends.
    for (int steps = 0; steps < kMaxSteps && !input.IsEmpty(); ++steps) Attempt([&] { player.TakeStep(); });
  });
}

}  // namespace zyl::fuzz
