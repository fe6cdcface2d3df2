// The application side of decoding: feeds a compressed stream to the driver and gives its pictures in display order.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/host/host.h"

namespace zyl::sim {

// The stream is sound, but the host's chip has no decoder for it.
class MissingDecoder : public std::runtime_error {
 public:
  MissingDecoder(const std::string& codecName, const Guid& profile)
      : std::runtime_error("this chip does not decode " + codecName), m_profile(profile) {}
  const Guid& Profile() const { return m_profile; }

 private:
  Guid m_profile;
};

// The stream cannot be followed any further. The frames that were given until then are good.
class DamagedStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DecodedFrame {
  std::shared_ptr<HostSurface> pSurface;  // NV12 or P010; not decoded into again while it is held
  Rect visible;
  FrameFormat frameFormat = FrameFormat::Progressive;
  ColorSpace colorSpace = ColorSpace::YcbcrStudioG22LeftP709;
  Rational sampleAspect = {0, 0};    // zero when the stream does not say
  std::optional<Hdr10Metadata> hdr;  // the mastering display and light levels, where the stream gives them

  Picture ReadBack() const;
};

class StreamFeeder {
 public:
  // Takes the first video stream of whatever libavformat reads. Throws when there is none that the driver could decode.
  StreamFeeder(Host& host, const std::string& path);
  ~StreamFeeder();

  Rational FrameRate() const;
  // Nothing at the end. Throws MissingDecoder, DamagedStream, or what the driver refuses.
  std::optional<DecodedFrame> NextFrame();

 private:
  class Player;
  std::unique_ptr<Player> m_pPlayer;
};

}  // namespace zyl::sim
