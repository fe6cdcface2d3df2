// zyl decode: a compressed stream through the driver's decoder, into raw frames.

#include <CLI/CLI.hpp>

#include <cstdio>

extern "C" {
#include <libavutil/hash.h>
}

#include "sim/engines/libav.h"
#include "sim/media/stream_feeder.h"
#include "sim/media/y4m.h"
#include "tools/zyl/numbers.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/progress.h"
#include "tools/zyl/session.h"
#include "tools/zyl/verbs.h"
#include "tools/zyl/ways.h"

namespace zyl::tool {
namespace {

struct DecodeOptions : SessionOptions {
  std::string input;
  std::filesystem::path output;
  bool md5 = false;
  uint64_t frames = UINT64_MAX;
};

// Where the frames go: a file, a checksum, both or neither.
class FrameSink {
 public:
  FrameSink(const DecodeOptions& options, sim::Rational frameRate) : m_isY4m(options.output.extension() == ".y4m") {
    m_stream.frameRate = frameRate;
    if (!options.output.empty()) m_file.emplace(options.output);
    if (!options.md5) return;
    AVHashContext* pHash = nullptr;
    sim::av::Check(av_hash_alloc(&pHash, "MD5"), "start a checksum");
    m_pHash.reset(pHash);
    av_hash_init(pHash);
  }

  uint64_t Count() const { return m_count; }
  // Where the frames went, once they are committed.
  std::string Destination() const { return m_file ? WhereTheyWent(*m_file, m_count) : ""; }

  void Take(const sim::DecodedFrame& frame) {
    ++m_count;
    if (!m_file && !m_pHash) return;
    const sim::Picture picture = frame.ReadBack();
    if (m_isY4m) WriteY4m(frame, picture);
    if (m_isY4m && !m_pHash) return;
    const std::vector<uint8_t> bytes = sim::PlanarBytes(picture);
    if (m_file && !m_isY4m) m_file->Write(bytes);
    if (m_pHash) av_hash_update(m_pHash.get(), bytes.data(), bytes.size());
  }

  void Finish() {
    if (m_file) m_file->Commit();
    if (!m_pHash) return;
    uint8_t text[2 * AV_HASH_MAX_SIZE + 1];
    av_hash_final_hex(m_pHash.get(), text, sizeof(text));
    std::printf("MD5=%s\n", reinterpret_cast<const char*>(text));
  }

 private:
  void WriteY4m(const sim::DecodedFrame& frame, const sim::Picture& picture) {
    if (m_header.empty()) {
      m_stream.frameFormat = frame.frameFormat;
      m_stream.sampleAspect = frame.sampleAspect;
      m_stream.fullRange = sim::IsFullRange(frame.colorSpace);
      m_header = sim::Y4mHeader(m_stream, picture);
      m_file->Write(m_header);
    } else if (sim::Y4mHeader(m_stream, picture) != m_header) {
      throw std::runtime_error("the pictures change in size or depth, which Y4M cannot hold; write a .yuv file");
    }
    m_file->Write(sim::Y4mFrame(picture));
  }

  bool m_isY4m;
  sim::Y4mStream m_stream;
  std::vector<uint8_t> m_header;
  std::optional<OutputFile> m_file;
  sim::av::Owned<AVHashContext, av_hash_freep> m_pHash;
  uint64_t m_count = 0;
};

// Gives what was wrong with the stream, if anything.
std::string Play(sim::StreamFeeder& feeder, FrameSink& sink, uint64_t frames) {
  Progress progress("decoding");
  try {
    for (; sink.Count() < frames; progress.Advance()) {
      const std::optional<sim::DecodedFrame> frame = feeder.NextFrame();
      if (!frame) break;
      sink.Take(*frame);
    }
  } catch (const sim::DamagedStream& damage) {
    return damage.what();
  }
  return {};
}

void Decode(const DecodeOptions& options) {
  Session session(options);
  std::optional<sim::StreamFeeder> feeder(std::in_place, session.GetHost(), options.input);
  FrameSink sink(options, feeder->FrameRate());
  const std::string damage = Play(*feeder, sink, options.frames);
  feeder.reset();
  session.Finish();

  if (damage.empty() || sink.Count() != 0) sink.Finish();
  if (!damage.empty()) {
    const std::string kept = sink.Destination();
    throw std::runtime_error(options.input + ": " + damage +
                             (kept.empty() ? "" : "; the frames before it were decoded" + kept));
  }
  if (!options.md5 && options.output.empty()) std::printf("%s frames\n", std::to_string(sink.Count()).c_str());
}

void RunDecode(const DecodeOptions& options) {
  CheckIsNotTheInput(options.output, options.input);
  try {
    Decode(options);
  } catch (const sim::MissingDecoder& missing) {
    ThrowLackingDecoder(missing);
  }
}

}  // namespace

void AddDecodeVerb(CLI::App& app) {
  const auto pOptions = std::make_shared<DecodeOptions>();
  CLI::App& verb = *app.add_subcommand("decode", "Decodes a video stream with the chip's decode engine");
  verb.add_option("input", pOptions->input, "H.264, HEVC, VP9, AV1, MPEG-1, -2 or -4, or Motion JPEG, in any container")
      ->type_name("IN")
      ->required();
  verb.add_option("-o,--output", pOptions->output, "Writes cropped planar 4:2:0 frames: Y4M for .y4m, else raw")
      ->type_name("OUT");
  verb.add_flag("--md5", pOptions->md5, "Prints the MD5 of those frames");
  verb.add_option("--frames", pOptions->frames, "Stops after this many frames")
      ->type_name("N")
      ->transform(Whole(1, UINT64_MAX));
  pOptions->AddTo(verb);
  verb.footer(
      "A damaged stream gives the frames before the damage, and a failure.\n"
      "\n"
      "Examples:\n"
      "  zyl decode film.mp4 -o film.y4m\n"
      "  zyl decode clip.264 --md5 --chip 110:20\n"
      "  zyl decode clip.ivf -o first.yuv --frames 10 --chip 143:40");
  verb.callback([pOptions] { RunNamingAWay<DecodeOptions>(*pOptions, RunDecode); });
}

}  // namespace zyl::tool
