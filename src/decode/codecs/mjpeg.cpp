/*
 * Feeds Motion JPEG pictures to the engine, supplying the tables that a picture leaves out. Decode
 * scans the markers of each bitstream: data without a scan only renews the stored tables, while a
 * picture is appended as it is or rebuilt with tables in front. The picture parameters choose
 * between a frame and a single field, and WriteTargetDescription uses that choice, with the size
 * and format read from the JPEG header, to describe where the engine writes.
 */
#include "decode/codecs/mjpeg.h"

#include "decode/codecs/fields.h"

namespace zyl {
namespace {

constexpr size_t kMaxHeaderBlockSize = 6656;

std::vector<std::byte> Join(std::span<const Bytes> segments) {
  std::vector<std::byte> joined;
  for (Bytes segment : segments) joined.insert(joined.end(), segment.begin(), segment.end());
  return joined;
}

// A structure that is neither the top nor the bottom field counts as a whole frame.
SampleIndex ToSample(uint8_t pictureStructure) {
  if (pictureStructure == dxva::kTopField) return SampleIndex::TopField;
  return pictureStructure == dxva::kBottomField ? SampleIndex::BottomField : SampleIndex::Frame;
}

}  // namespace

Status KESTOCodecMJPEG::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PictureParameters>();
  if (buffer.kind != SurfaceFormatId::PictureParamsData || !picture) return Status::Fail;

  // Despite their names, the fields are used as pixels here: 1919 means a width of 1920.
  const PictureSize size{picture->picWidthInMbMinus1 + 1u, picture->picHeightInMbMinus1 + 1u};
  SetMessageSize(size);
  m_message.common.pitch = AlignUp(size.width, 16);
  m_message.common.alignedHeight = AlignUp(size.height, 32);
  m_sample = ToSample(picture->picStructure);
  m_copyTarget = m_sample != SampleIndex::Frame;
  m_pictureParametersSeen = true;
  return Status::Ok;
}

Status KESTOCodecMJPEG::Decode(Bytes bitstream, std::optional<Bytes>) {
  const std::optional<JpegHeader> header = ScanJpegMarkers(bitstream);
  if (!header) return Status::Fail;
  if (!header->frameHeader.empty()) {
    const std::optional<PictureSize> size = GetFrameSize(header->frameHeader);
    if (!size) return Status::Fail;
    // Renewed by each frame header, unlike the format below, which the first one settles.
    // WriteTargetDescription checks the target against it.
    m_frameSize = *size;
  }
  if (!m_decodedFormat && !header->frameHeader.empty()) {
    m_decodedFormat = ParseFrameHeader(header->frameHeader);
    if (!m_decodedFormat) return Status::Fail;
  }

  if (!header->hasScan) return KeepTables(*header);
  if (!header->afterStartOfImage) return Status::Fail;
  // With both kinds of table present the picture stands alone, and the stored ones are dropped so
  // that they cannot serve a later picture.
  if (!header->hasHuffmanTables || !header->hasQuantisationTables) return AppendWithTables(*header);
  m_huffmanTables.clear();
  m_quantisationTables.clear();
  return AppendBitstream(bitstream);
}

// Replaces both sets together, so a kind missing from this header ends up empty. Both are joined
// and measured first, and a header that is too large leaves the old tables in place.
Status KESTOCodecMJPEG::KeepTables(const JpegHeader& header) {
  std::vector<std::byte> huffman = Join(header.huffmanTables);
  std::vector<std::byte> quantisation = Join(header.quantisationTables);
  // The start-of-image marker counts towards the Huffman block, which it precedes in the rebuilt
  // stream.
  if (GetStartOfImage().size() + huffman.size() > kMaxHeaderBlockSize || quantisation.size() > kMaxHeaderBlockSize) {
    return Status::Fail;
  }
  m_huffmanTables = std::move(huffman);
  m_quantisationTables = std::move(quantisation);
  return Status::Ok;
}

// Writes a new start-of-image marker, then the missing tables, then all that followed the
// picture's own marker. The tables thus come before the scan that needs them, and the marker is
// not doubled. Stored Huffman tables take precedence over the default ones.
Status KESTOCodecMJPEG::AppendWithTables(const JpegHeader& header) {
  ZYL_TRY(AppendBitstream(GetStartOfImage()));
  if (!header.hasHuffmanTables) {
    ZYL_TRY(AppendBitstream(m_huffmanTables.empty() ? GetDefaultHuffmanTables() : Bytes(m_huffmanTables)));
  }
  if (!header.hasQuantisationTables) ZYL_TRY(AppendBitstream(m_quantisationTables));
  return AppendBitstream(*header.afterStartOfImage);
}

// Conversion is needed only where the decoded format and the target differ.
PostDecodeKind KESTOCodecMJPEG::GetPostDecodeProcessingKind(const Surface& renderTarget) const {
  if (GetTargetInfo() == SurfaceFormatId::Yuy2) {
    return renderTarget.IsNv12Format() ? PostDecodeKind::Yuy2ToNv12 : PostDecodeKind::None;
  }
  return renderTarget.GetFormat() == SurfaceFormatId::Yuy2 ? PostDecodeKind::Nv12ToYuy2 : PostDecodeKind::None;
}

// To the engine a field is a picture of its own, with twice the pitch.
Status KESTOCodecMJPEG::WriteTargetDescription(Surface& target) {
  // The engine writes a frame as large as its header says, whatever the size of the target.
  const Sample* pPicture = target.GetSample(m_sample);
  if (!pPicture || !m_frameSize.FitsIn({pPicture->GetWidth(), pPicture->GetHeight()})) return Status::Fail;

  const bool packed = GetTargetInfo() == SurfaceFormatId::Yuy2;
  // A planar whole frame needs nothing special; only fields and packed pictures are described
  // below.
  if (!packed && m_sample == SampleIndex::Frame) return KESTOCodecVld::WriteTargetDescription(target);

  const Plane* pLuma = target.GetPlane(0, m_sample);
  // Packed samples share one plane, so both offsets are the same and the chroma pitch is zero.
  const Plane* pChroma = packed ? pLuma : target.GetPlane(1, m_sample);
  if (!pLuma || !pChroma || (packed && target.GetFormat() != SurfaceFormatId::Yuy2)) return Status::Fail;

  engine::TargetDescription& description = m_message.common.target = {};
  description.lumaPitch = pLuma->GetBytePitch();
  description.chromaPitch = packed ? 0 : pChroma->GetPitch();
  // The plane was already chosen for the field, so the second-field offsets repeat the first.
  description.lumaOffset = description.secondFieldLumaOffset = Low32(pLuma->Layout().offset);
  description.chromaOffset = description.secondFieldChromaOffset = Low32(pChroma->Layout().offset);
  description.planeTileMode = m_config.Traits().tiledTarget ? pLuma->Layout().swizzleMode : 0;
  return Status::Ok;
}

}  // namespace zyl
