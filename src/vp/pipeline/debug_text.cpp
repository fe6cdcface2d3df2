/*
 * Draws diagnostic lines straight onto the destination surface. The two entry points read their
 * settings first and return without drawing when these are off. Otherwise they set up a
 * TextColumn, which formats a line, prints it and moves down, so the order of the calls fixes the
 * layout. Printing is best effort: its result is dropped, and a failure does not reach the caller.
 */
#include "vp/pipeline/debug_text.h"

#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/settings.h"
#include "runtime/utility.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

// Indexed by the numeric value of the enumerator, so the order in these three tables must follow
// the enums.
constexpr const char* kPrimariesNames[] = {"BT601", "BT709", "JFIF", "BT2020"};
constexpr const char* kTransferNames[] = {"Gamma_22", "PQ_2084", "Gamma_10", "Gamma_HLG"};
constexpr const char* kRangeNames[] = {"Full", "Studio"};

template <typename Value>
std::string NameOf(Value value, std::span<const char* const> names) {
  // A value beyond the table is printed as its number, so an unknown 7 appears as "7" instead of
  // reading past the end.
  const auto index = static_cast<uint32_t>(value);
  return index < names.size() ? names[index] : std::to_string(index);
}

// Writes one line under the other.
class TextColumn {
 public:
  // Keeps a reference to the frame, so the column must not outlive it.
  TextColumn(const BltFrame& frame, int32_t x, int32_t y, uint32_t color)
      : m_frame(frame), m_x(x), m_y(y), m_color(color) {}

  // The attribute counts the implicit this as argument 1, hence 2 for the format and 3 for the
  // first value.
  [[gnu::format(printf, 2, 3)]] void Print(const char* format, ...) {
    char line[640];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 639 characters and still terminated.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    static_cast<void>(QADVisualizer::PrintText(m_frame.device, m_frame.destination, line, m_x, m_y, m_color, 0));
    SkipLine();
  }
  void SkipLine() { m_y += kLineHeight; }

 private:
  static constexpr int32_t kLineHeight = 15;

  const BltFrame& m_frame;
  int32_t m_x;
  int32_t m_y;
  uint32_t m_color;
};

void PrintPicture(TextColumn& text, const char* label, const RectF& area, const Surface& surface,
                  const ColorDescription& color) {
  const Rect rect = Truncate(area);
  text.Print("%-11s: (%d, %d, %d, %d), %s, %s, %s, %s", label, rect.left, rect.top, rect.right, rect.bottom,
             GetSurfaceFormatName(surface.GetFormat()), NameOf(color.primaries, kPrimariesNames).c_str(),
             NameOf(color.transfer, kTransferNames).c_str(), NameOf(color.range, kRangeNames).c_str());
}

void PrintMetadata(TextColumn& text, const char* label, const char* absence, const std::optional<HdrMetadata>& hdr) {
  if (!hdr) return text.Print("%s", absence);
  text.Print("%s metadata: maxLumina=%.2f, minLumina=%.5f", label, hdr->maxLuminance, hdr->minLuminance);
  text.Print("     whitePoint : (%.5f, %.5f), Primary(RGB) : ((%.5f, %.5f), (%.5f, %.5f), (%.5f, %.5f))", hdr->white.x,
             hdr->white.y, hdr->red.x, hdr->red.y, hdr->green.x, hdr->green.y, hdr->blue.x, hdr->blue.y);
}

}  // namespace

void PrintFrameRate(const BltFrame& frame) {
  constexpr uint32_t kColor = 0xEEEEEEEE;
  constexpr int32_t kRateOfState[] = {60, 30, 30, 60};
  // The signed cast makes a stored 0xFFFFFFFF count as -1, which is off like 0.
  if (static_cast<int32_t>(frame.device.GetRegistryValue(Setting::FrameRateEstimatePrint)) <= 0) return;

  const FrameTimeTracker& tracker = frame.device.GetFrameTimeTracker();
  auto cadence = static_cast<int32_t>(frame.device.GetRegistryValue(Setting::FrameRateEstimateForceFps));
  // -1 asks for the cadence of the tracker's state: state 1 gives 30, and a state past the table
  // gives 0.
  if (cadence == -1) cadence = tracker.state < std::size(kRateOfState) ? kRateOfState[tracker.state] : 0;
  TextColumn(frame, 0, 0, kColor).Print("%6.3f fps {{{%d cadence}}} FPS", tracker.GetFrameRate(), cadence);
}

void PrintBltDescription(const BltFrame& frame) {
  // Level 0 prints nothing, 1 leaves out the HDR metadata, and higher levels print it too.
  const uint32_t level =
      Tweak(frame.device, "VisualizerLevel", frame.device.GetRegistry().GetOr(Setting::EnableVisualizer, 0));
  if (level == 0) return;

  const VideoProcessParamsBlt& blt = frame.blt;
  const ResourceCollector& system = frame.device.GetResourceCollector();
  TextColumn text(frame, 10, 100, kDebugTextColor);
  text.Print("PelvarVideoProcess::Blt");
  text.Print("NumOfVideoStreams : %u", blt.GetVideoCount());
  if (frame.HasVideo()) {
    text.Print("%s",
               frame.Main().format.kind == SampleKind::Progressive ? "Progressive content." : "Interlaced content.");
    PrintPicture(text, "Source", frame.Main().srcRect, frame.Input(), blt.sourceColor);
  } else {
    // Stands in for the two lines about the source, so the destination line stays at y = 160 with
    // or without video.
    text.SkipLine();
    text.SkipLine();
  }
  PrintPicture(text, "Destination", blt.targetRect, frame.destination, blt.destinationColor);
  if (const Plane* plane = frame.destination.GetPlane(); plane && system.UsesSwizzleModes()) {
    text.Print("VP SwizzleMode: %s", GetSwizzleModeName(plane->GetSwizzleMode()));
  }
  text.Print("FlipValue : %d ", static_cast<int32_t>(blt.flip));
  text.SkipLine();
  text.Print("Process : %u, %s", system.GetProcessId(), Utility::GetProcessImageName().c_str());

  if (level == 1) return;
  PrintMetadata(text, "Stream", "No stream metadata!", blt.streamHdr);
  PrintMetadata(text, "display", "No display metadata!", blt.displayHdr);
}

}  // namespace zyl
