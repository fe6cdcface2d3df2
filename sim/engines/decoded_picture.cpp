/*
 * Copies a decoded planar picture into the target memory that the driver described. The usual
 * result is a luma plane and a plane of interleaved chroma pairs; a JPEG picture whose chroma is
 * not halved both ways becomes packed YUY2. TargetRows checks a plane's memory once and then hands
 * out row pointers, SourceRow supplies the matching input row, and Rescale converts between sample
 * depths. Both writers set up their rows before the first sample is stored, so a target that fails
 * a check is left unwritten.
 */
#include "sim/engines/decoded_picture.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kLinearElements = 2;
constexpr uint32_t kInterleavedTiles = 3;
constexpr uint32_t kWordBytes = 4;

// The rows of one plane of a target, which may lie in two fields.
class TargetRows {
 public:
  TargetRows(const Submission& submission, GpuAddress first, std::optional<GpuAddress> secondField, uint64_t pitch,
             uint32_t rowBytes, uint32_t rows)
      : m_pitch(pitch), m_fields(secondField ? 2 : 1) {
    Require(rowBytes <= pitch, "the picture is wider than its target");
    // The last row needs only its own bytes, not a full pitch. For 1080 rows in two fields with
    // pitch 256 and 200 bytes a row, that is 256 * 539 + 200 = 138184 bytes per field. There must
    // be at least one row, or rows - 1 wraps.
    const uint64_t size = pitch * ((rows - 1) / m_fields) + rowBytes;
    m_pStart[0] = RequireMemory(submission, first, size, "the decode target").data();
    if (secondField) m_pStart[1] = RequireMemory(submission, *secondField, size, "the target's second field").data();
  }

  // With two fields the rows alternate: row 5 is row 2 of the second field.
  uint8_t* Row(uint32_t y) const { return m_pStart[y % m_fields] + y / m_fields * m_pitch; }

 private:
  uint64_t m_pitch;
  uint32_t m_fields;
  uint8_t* m_pStart[2]{};
};

// Tiled layouts count their pitch in 32-bit words. A tiled surface is stored linearly here, so its allocation tells
// which unit is meant, and shows a pitch that is right in none.
uint64_t BytePitch(const Submission& submission, const engine::TargetDescription& target, GpuAddress plane,
                   uint64_t pitch, uint32_t elementBytes) {
  // Stacked fields are not compared with the allocation; the tiling mode alone decides the unit.
  if (target.stackedFields) return pitch * (target.tilingMode == kLinearElements ? elementBytes : kWordBytes);

  const Allocation* pAllocation = submission.Find(plane, 1, "the decode target");
  Require(pAllocation, "");
  const uint64_t actual = pAllocation->PitchAt(plane);
  // An actual pitch of zero gives nothing to compare with, so the described pitch is trusted as a
  // count of elements.
  if (actual == 0 || actual == pitch * elementBytes) return pitch * elementBytes;
  // For one-byte luma and a pitch of 480, memory with a pitch of 480 passed above, while 1920 is
  // accepted here for interleaved tiles only.
  const bool inTileWords = target.tilingMode == kInterleavedTiles && actual == pitch * elementBytes * kWordBytes;
  Require(inTileWords, "the target's pitch is not that of its memory");
  return actual;
}

const uint8_t* SourceRow(const DecodedPicture& picture, size_t plane, uint32_t y) {
  const PlanarPicture::Plane& source = picture.planes[plane];
  // Where only one field was decoded, its row stands in for both rows of a pair: with lone field
  // 1, rows 4 and 5 both read row 5. The clamp below keeps this inside a plane of odd height.
  if (picture.loneField) y = y - y % 2 + *picture.loneField;
  return source.pData + std::min(y, source.height - 1) * source.pitch;
}

// From the picture's depth to that of the target.
struct Rescale {
  uint32_t up = 0;
  uint32_t down = 0;

  uint32_t operator()(uint32_t sample) const {
    // Half a step is added so that the shift rounds. The limit is needed at the top: 1023 at 10
    // bits gives 1025 >> 2 = 256, which would wrap to 0 in a byte.
    return down ? std::min((sample + (1u << down >> 1)) >> down, 255u) : sample << up;
  }
};

template <typename From, typename To>
void CopyPlanes(const DecodedPicture& picture, const TargetRows& luma, const TargetRows& chroma, Rescale rescale) {
  const auto source = [&](size_t plane, uint32_t y) {
    return reinterpret_cast<const From*>(SourceRow(picture, plane, y));
  };
  const uint32_t width = picture.Width();
  // Samples of equal width have no reduction to apply, so checking the upward shift is enough to
  // choose a plain copy.
  const bool unchanged = sizeof(From) == sizeof(To) && rescale.up == 0;
  for (uint32_t y = 0; y < picture.Height(); ++y) {
    To* pRow = reinterpret_cast<To*>(luma.Row(y));
    if (unchanged) {
      std::copy_n(source(0, y), width, pRow);
    } else {
      std::transform(source(0, y), source(0, y) + width, pRow, rescale);
    }
  }

  // Odd sizes round up: a width of 5 has 3 chroma pairs.
  const uint32_t pairs = (width + 1) / 2;
  for (uint32_t y = 0; y < (picture.Height() + 1) / 2; ++y) {
    To* pRow = reinterpret_cast<To*>(chroma.Row(y));
    if (!picture.planes[1].pData) {
      // A picture without chroma gets the neutral middle value, rescaled like a real sample: 512
      // at 10 bits becomes 128 in a byte.
      std::fill_n(pRow, 2 * pairs, rescale(1u << (picture.bitDepth - 1)));
      continue;
    }
    const From* pU = source(1, y);
    const From* pV = source(2, y);
    for (size_t x = 0; x < pairs; ++x) {
      pRow[2 * x] = static_cast<To>(unchanged ? pU[x] : rescale(pU[x]));
      pRow[2 * x + 1] = static_cast<To>(unchanged ? pV[x] : rescale(pV[x]));
    }
  }
}

void WriteYuy2(const TargetRows& rows, const PlanarPicture& picture) {
  // The subsampling factors are derived from the plane sizes, rounded up for odd widths: 5 over 3
  // gives 2, and 5 over 5 gives 1.
  const uint32_t across = (picture.Width() + picture.planes[1].width - 1) / picture.planes[1].width;
  const uint32_t down = (picture.Height() + picture.planes[1].height - 1) / picture.planes[1].height;
  for (uint32_t y = 0; y < picture.Height(); ++y) {
    uint8_t* pOut = rows.Row(y);
    for (uint32_t x = 0; x < picture.Width(); x += 2) {
      // At an odd width the last pixel is repeated to complete its pair.
      const uint32_t next = std::min(x + 1, picture.Width() - 1);
      // The two passes emit the first luma with U, then the second luma with V. Where one chroma
      // sample covers both pixels, it is averaged with itself and comes out unchanged.
      for (const size_t plane : {1, 2}) {
        const uint32_t sum =
            picture.Sample(plane, x / across, y / down) + picture.Sample(plane, next / across, y / down);
        *pOut++ = static_cast<uint8_t>(picture.Sample(0, plane == 1 ? x : next, y));
        *pOut++ = static_cast<uint8_t>((sum + 1) / 2);
      }
    }
  }
}

}  // namespace

uint32_t PlanarPicture::Sample(size_t plane, uint32_t x, uint32_t y) const {
  if (!planes[plane].pData) return 1u << (bitDepth - 1);
  // The pitch counts bytes even for deep samples, so the row is found before the pointer is cast.
  const uint8_t* pRow = planes[plane].pData + y * planes[plane].pitch;
  return bitDepth > 8 ? reinterpret_cast<const uint16_t*>(pRow)[x] : pRow[x];
}

void WriteSemiPlanar(const Submission& submission, GpuAddress address, const engine::TargetDescription& target,
                     engine::OutputSelection output, const DecodedPicture& picture) {
  const uint32_t sampleBytes = output.wideSamples ? 2 : 1;
  const auto rowsAt = [&](uint32_t offset, uint32_t secondOffset, uint32_t pitch, uint32_t step) {
    // For chroma an element is a pair of samples, and pitches count elements. A luma pitch of 2048
    // thus becomes 1024 pairs, again 2048 bytes at one byte a sample.
    const uint32_t elementBytes = step * sampleBytes;
    return TargetRows(submission, address + offset,
                      target.stackedFields ? std::optional(address + secondOffset) : std::nullopt,
                      BytePitch(submission, target, address + offset, pitch, elementBytes),
                      (picture.Width() + step - 1) / step * elementBytes, (picture.Height() + step - 1) / step);
  };
  // Without a pitch of its own the chroma plane has the luma plane's.
  const uint32_t chromaPitch = target.chromaPitch ? target.chromaPitch : target.lumaPitch / 2;
  const TargetRows luma = rowsAt(target.lumaOffset, target.secondFieldLumaOffset, target.lumaPitch, 1);
  const TargetRows chroma = rowsAt(target.chromaOffset, target.secondFieldChromaOffset, chromaPitch, 2);

  const bool deep = picture.bitDepth > 8;
  if (output.wideSamples) {
    // High alignment moves a 10-bit sample up by 6, so 1023 becomes 65472. Otherwise the value
    // stays in the low bits.
    const Rescale rescale{.up = output.highBitsAligned ? 16 - picture.bitDepth : 0};
    (deep ? CopyPlanes<uint16_t, uint16_t> : CopyPlanes<uint8_t, uint16_t>)(picture, luma, chroma, rescale);
  } else {
    Require(!deep || (output.reduceLuma && output.reduceChroma), "a deep picture is neither widened nor reduced");
    // An 8-bit picture gets a shift of zero here, which makes the copy a plain one. The depth must
    // not be below 8.
    const Rescale rescale{.down = picture.bitDepth - 8};
    (deep ? CopyPlanes<uint16_t, uint8_t> : CopyPlanes<uint8_t, uint8_t>)(picture, luma, chroma, rescale);
  }
}

void WriteJpegPicture(const Submission& submission, GpuAddress address, const engine::TargetDescription& target,
                      const DecodedPicture& picture) {
  const uint32_t pairs = (picture.Width() + 1) / 2;
  const uint32_t chromaRows = (picture.Height() + 1) / 2;
  const auto rowsAt = [&](uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows) {
    return TargetRows(submission, address + offset, std::nullopt, pitch, rowBytes, rows);
  };
  if (picture.planes[1].width != pairs || picture.planes[1].height != chromaRows) {
    // Each pair of pixels takes four bytes: two luma samples and one of each chroma.
    return WriteYuy2(rowsAt(target.lumaOffset, target.lumaPitch, 4 * pairs, picture.Height()), picture);
  }
  // A chroma pitch of its own counts pairs and is doubled to bytes, whereas the luma pitch is used
  // as bytes already.
  const uint32_t chromaPitch = target.chromaPitch ? 2 * target.chromaPitch : target.lumaPitch;
  CopyPlanes<uint8_t, uint8_t>(picture, rowsAt(target.lumaOffset, target.lumaPitch, picture.Width(), picture.Height()),
                               rowsAt(target.chromaOffset, chromaPitch, 2 * pairs, chromaRows), {});
}

}  // namespace zyl::sim
