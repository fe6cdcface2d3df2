// The VUI groups as SetVui stores them in either codec's static subset, and the four groups that both standards
// share.
#pragma once

#include <cstdint>
#include <cstring>

#include "zyl/h264_encode.h"

namespace zyl {

// One group as stored: a present byte, then the group's words.
template <typename Group>
struct StoredVuiGroup {
  uint8_t present;
  Group words;
};

// The groups that lead both standards' VUI, in their order; a codec's groups follow them.
struct SharedVuiGroups {
  StoredVuiGroup<h264_encode::VuiAspectRatio> aspectRatio;
  StoredVuiGroup<h264_encode::VuiOverscan> overscan;
  StoredVuiGroup<h264_encode::VuiVideoSignal> videoSignal;
  StoredVuiGroup<h264_encode::VuiChromaLocation> chromaLocation;
};

// The groups stand in the subset's VUI bytes as one record.
template <typename Groups, typename Subset>
Groups ReadVuiGroups(const Subset& subset) {
  static_assert(sizeof(Groups) == sizeof subset.vui);
  Groups groups;
  std::memcpy(&groups, subset.vui.data(), sizeof groups);
  return groups;
}

template <typename Groups, typename Subset>
void WriteVuiGroups(Subset& subset, const Groups& groups) {
  static_assert(sizeof(Groups) == sizeof subset.vui);
  std::memcpy(subset.vui.data(), &groups, sizeof groups);
}

// Hands `store` the group that `group` names when it is one of the shared groups; false for another group.
template <typename GroupName, typename Store>
bool VisitSharedVuiGroup(SharedVuiGroups& groups, GroupName group, Store store) {
  switch (group) {
    case GroupName::AspectRatio: store(groups.aspectRatio); return true;
    case GroupName::Overscan: store(groups.overscan); return true;
    case GroupName::VideoSignal: store(groups.videoSignal); return true;
    case GroupName::ChromaLocation: store(groups.chromaLocation); return true;
    default: return false;
  }
}

}  // namespace zyl
