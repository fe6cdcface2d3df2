// The frames that `zyl process` works on, as surfaces: uploaded from an uncompressed file, or decoded by the driver.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/host/host.h"
#include "sim/media/y4m.h"

namespace zyl::tool {

struct InputFrame {
  std::shared_ptr<sim::HostSurface> pSurface;
  sim::Rect visible;
  sim::FrameFormat frameFormat;
  sim::ColorSpace colorSpace;
  std::optional<sim::Hdr10Metadata> hdr;  // the stream's mastering display, where it names one
  sim::Rational sampleAspect = {0, 0};    // a sample's width for its height; zero where the input does not say
  sim::ChromaSiting chromaSiting = sim::ChromaSiting::Left;  // as a Y4M header names it; Left for a decoded stream
};

class FrameSource {
 public:
  static std::unique_ptr<FrameSource> Open(sim::Host& host, const std::string& path);
  virtual ~FrameSource() = default;

  virtual sim::Rational FrameRate() const = 0;
  // Nothing at the end, and from damage on: the frames until then are good.
  std::optional<InputFrame> NextFrame();
  // What was wrong with the input where it ended early; empty for a sound end.
  const std::string& Damage() const { return m_damage; }

 protected:
  virtual std::optional<InputFrame> ReadFrame() = 0;

 private:
  std::string m_damage;
};

// The size in which a 4:2:0 stream holds a picture of `visible`'s size: whole chroma samples, of each field where the
// frames are interlaced, as a stream crops in them. An uploaded picture's surface is at least as large.
sim::Rect WholeChromaSamples(const sim::Rect& visible, sim::FrameFormat frameFormat);

// A verb whose input ends at damage keeps what it made of the `done` frames before, as a decode does, and then fails
// with this, which says what `became` of them.
std::runtime_error EndedAtDamage(const std::string& input, const std::string& damage, uint64_t done,
                                 const std::string& became);

}  // namespace zyl::tool
