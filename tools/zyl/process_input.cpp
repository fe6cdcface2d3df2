#include "tools/zyl/process_input.h"

#include "sim/media/picture_files.h"

namespace zyl::tool {
namespace {

class UploadedFrames final : public FrameSource {
 public:
  UploadedFrames(sim::Host& host, const std::string& path) : m_host(host), m_reader(path) {}

  sim::Rational FrameRate() const override { return m_reader.FrameRate(); }

  std::optional<InputFrame> NextFrame() override {
    const std::optional<sim::Picture> picture = m_reader.NextPicture();
    if (!picture) return std::nullopt;
    return InputFrame{m_host.Upload(*picture), picture->View().Bounds(), m_reader.GetFrameFormat(),
                      m_reader.GetColorSpace()};
  }

 private:
  sim::Host& m_host;
  sim::PictureReader m_reader;
};

}  // namespace

std::unique_ptr<FrameSource> FrameSource::Open(sim::Host& host, const std::string& path) {
  return std::make_unique<UploadedFrames>(host, path);
}

}  // namespace zyl::tool
