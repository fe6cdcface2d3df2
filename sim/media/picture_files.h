// Uncompressed video and still images in files. Only the order of the bytes changes on the way, never a value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/host.h"
#include "sim/media/y4m.h"

namespace zyl::sim {

// Reads a Y4M stream, or an image file as a stream of one picture. Every operation throws when it fails; a stream
// whose last frame is cut short gives the frames before it, then throws DamagedStream.
class PictureReader {
 public:
  explicit PictureReader(const std::string& path);
  ~PictureReader();

  // Whether the file is a Y4M stream or a PNG image, which need no decoder of the driver.
  static bool IsUncompressed(const std::string& path);

  Rational FrameRate() const;
  FrameFormat GetFrameFormat() const;
  ColorSpace GetColorSpace() const;
  // The width of a sample for its height, as the Y4M header's A gives it; zero where the file does not say.
  Rational SampleAspect() const;
  // Of a Y4M stream's 4:2:0 pictures; Left for any other.
  ChromaSiting GetChromaSiting() const;
  // NV12, P010, YUY2 or ARGB. Nothing at the end.
  std::optional<Picture> NextPicture();

 private:
  struct Input;
  std::unique_ptr<Input> m_pInput;
};

// The colours of a PNG image by the code points of video (ITU-T H.273), in its cICP chunk, for the colours that no
// older chunk names.
struct PngCodePoints {
  uint8_t primaries = 0;
  uint8_t transfer = 0;
};

// `picture` is XRGB, in full range.
std::vector<uint8_t> EncodePng(const Picture& picture, std::optional<PngCodePoints> codePoints = std::nullopt);

}  // namespace zyl::sim
