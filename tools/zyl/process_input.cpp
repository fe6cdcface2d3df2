/*
 * Hands out the pictures of an input one by one as surfaces, whether they come raw from a file or
 * out of a decoder. Open picks the reader once, by whether the file is uncompressed; from then on
 * a caller repeats NextFrame, which runs the reader's own ReadFrame. A DamagedStream exception
 * becomes an ordinary end there, with its text kept, so a caller has to ask Damage after the first
 * empty result to tell the two ends apart.
 */
#include "tools/zyl/process_input.h"

#include <algorithm>

#include "sim/media/picture_files.h"
#include "sim/media/stream_feeder.h"

namespace zyl::tool {
namespace {

// A 4:2:0 picture of an odd size is stored with its last column or row again, so that the surface holds every row of
// the whole chroma samples that an encoder codes; the visible rectangle leaves them out.
sim::Picture InWholeChromaSamples(const sim::Picture& picture, sim::FrameFormat frameFormat) {
  // A 5 x 5 progressive picture becomes 6 x 6, and an interlaced one 6 x 8, where rows 5 to 7 all
  // repeat row 4 through the clamp below.
  const sim::Rect whole = WholeChromaSamples(picture.View().Bounds(), frameFormat);
  const auto width = static_cast<uint32_t>(whole.Width()), height = static_cast<uint32_t>(whole.Height());
  if (width == picture.Width() && height == picture.Height()) return picture;
  return sim::Picture::Paint(picture.GetFormat(), width, height, [&](uint32_t x, uint32_t y) {
    return picture.Get(std::min(x, picture.Width() - 1), std::min(y, picture.Height() - 1));
  });
}

class UploadedFrames final : public FrameSource {
 public:
  UploadedFrames(sim::Host& host, const std::string& path) : m_host(host), m_reader(path) {}

  sim::Rational FrameRate() const override { return m_reader.FrameRate(); }

  std::optional<InputFrame> ReadFrame() override {
    const std::optional<sim::Picture> picture = m_reader.NextPicture();
    if (!picture) return std::nullopt;
    const sim::FrameFormat frameFormat = m_reader.GetFrameFormat();
    return InputFrame{m_host.Upload(InWholeChromaSamples(*picture, frameFormat)),
                      picture->View().Bounds(),
                      frameFormat,
                      m_reader.GetColorSpace(),
                      std::nullopt,
                      m_reader.SampleAspect(),
                      m_reader.GetChromaSiting()};
  }

 private:
  sim::Host& m_host;
  sim::PictureReader m_reader;
};

class DecodedFrames final : public FrameSource {
 public:
  DecodedFrames(sim::Host& host, const std::string& path) : m_feeder(host, path) {}

  sim::Rational FrameRate() const override { return m_feeder.FrameRate(); }

  std::optional<InputFrame> ReadFrame() override {
    const std::optional<sim::DecodedFrame> frame = m_feeder.NextFrame();
    if (!frame) return std::nullopt;
    return InputFrame{frame->pSurface,   frame->visible, frame->frameFormat,
                      frame->colorSpace, frame->hdr,     frame->sampleAspect};
  }

 private:
  sim::StreamFeeder m_feeder;
};

}  // namespace

sim::Rect WholeChromaSamples(const sim::Rect& visible, sim::FrameFormat frameFormat) {
  // Chroma has half the rows, and each of two fields needs whole chroma rows of its own, hence
  // steps of 4: a height of 1082 stays when progressive and becomes 1084 when interlaced.
  const int32_t rows = frameFormat == sim::FrameFormat::Progressive ? 2 : 4;
  return {0, 0, (visible.Width() + 1) / 2 * 2, (visible.Height() + rows - 1) / rows * rows};
}

std::optional<InputFrame> FrameSource::NextFrame() {
  // After damage the reader is not asked again, so further calls keep giving nothing.
  if (!m_damage.empty()) return std::nullopt;
  try {
    return ReadFrame();
  } catch (const sim::DamagedStream& damage) {
    // Other exceptions pass through to the caller; damage alone counts as an end.
    m_damage = damage.what();
    return std::nullopt;
  }
}

std::runtime_error EndedAtDamage(const std::string& input, const std::string& damage, uint64_t done,
                                 const std::string& became) {
  // With `done` at 0 no frame came before the damage, and the message stops after the damage
  // itself.
  const std::string before =
      done == 1 ? "the frame before it was " : "the " + std::to_string(done) + " frames before it were ";
  return std::runtime_error(input + ": " + damage + (done == 0 ? "" : "; " + before + became));
}

std::unique_ptr<FrameSource> FrameSource::Open(sim::Host& host, const std::string& path) {
  if (sim::PictureReader::IsUncompressed(path)) return std::make_unique<UploadedFrames>(host, path);
  return std::make_unique<DecodedFrames>(host, path);
}

}  // namespace zyl::tool
