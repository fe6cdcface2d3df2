// The display controller: its overlay planes and their flips, and what a composition asks of the display.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "sim/host/picture.h"
#include "sim/kernel/kernel.h"
#include "zyl/escape_overlay.h"

namespace zyl::sim {

class Screen {
 public:
  struct Rate {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    bool operator==(const Rate&) const = default;
  };

  // Serves the kernel driver's overlay escapes from now on.
  explicit Screen(Kernel& kernel);

  // What a viewer sees of the top left corner of the display, where `desktop` (Xrgb) lies below the overlay.
  Picture Scan(Picture desktop, uint32_t view = 0) const;
  // The second display, which shows the secondary overlay alone. Nothing while that is off.
  std::optional<Picture> ScanSecondary() const;

  // While the display lags, flips are accepted but not carried out. Afterwards it catches up.
  void SetLagging(bool lagging);

  std::optional<Rate> PresentRate() const;
  bool IsStereo() const;

 private:
  using Frame = std::vector<std::shared_ptr<const Allocation>>;  // one for each view

  struct OverlayPlane {
    std::optional<OverlayState> state;
    std::map<uint32_t, Frame> drawn;  // by flip stamp
    std::deque<Frame> flipped;
    Frame shown;
    uint32_t flipsCompleted = 0;
    bool tenBit = false;  // as the last flip said
  };

  void ServeOverlay();
  void ServeDisplayModes();
  void TakeNotice(const OverlayNotice& notice);
  uint32_t TakeFlip(const OverlayFlipRequest& request, OverlayReply& reply);
  void OnFlipEntry(const PatchEntry& entry, std::shared_ptr<const Allocation> pAllocation,
                   std::span<const uint32_t> words);
  std::optional<OverlayState> TakeRecordHalf(const PatchEntry& entry);
  std::optional<OverlayState> TakeBlock(std::span<const uint32_t> words);
  void Flip(OverlayPlane& plane, uint32_t stamp);
  void CatchUp(OverlayPlane& plane) const;

  template <typename Request, typename Answer>
  void Serve(EscapeKey key, Answer answer);

  Kernel& m_kernel;
  mutable std::mutex m_mutex;
  OverlayPlane m_primary;
  OverlayPlane m_secondary;
  std::optional<SplitU64> m_recordAddress;  // the low half, until the high one comes
  bool m_lagging = false;
  std::optional<Rate> m_presentRate;
  bool m_stereo = false;
};

}  // namespace zyl::sim
