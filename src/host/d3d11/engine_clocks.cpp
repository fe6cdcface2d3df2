/*
 * Sorts scheduler nodes into those that want particular clocks, those that get a default wish and
 * those that want none, then sends the wish on through RequestClocks. Chips whose family id is
 * below kKq are left out before any node is looked at.
 */
#include "host/d3d11/engine_clocks.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/clock_wishes.h"

namespace zyl {
namespace {

using dxx::Node;

// An empty optional means that no request is sent, whereas the default case still sends a default
// ClockWish; Node::Decode, for example, takes that path.
std::optional<ClockWish> WishOf(Device& device, Node node) {
  switch (node) {
    case Node::HevcEncode:
    case Node::HevcEncodeLowLatency:
    case Node::SecondHevcEncode:
    case Node::SecondHevcEncodeLowLatency: return HevcEncodeClocks(device, ClockPair::Highest, /*mayBeMegahertz=*/true);
    case Node::EncodeGeneral:
    case Node::Encode:
    case Node::EncodeLowLatency:
    case Node::EncodeQueue: return EncodeClocks(device);
    case Node::Auxiliary:
      if (device.GetResourceCollector().GetFamilyId() != family::kJx) return std::nullopt;
      return ClockWish{{.engine = kFullClock, .memory = kFullClock}};
    case Node::Copy:
    case Node::Graphics:
    case Node::AuxiliaryLowLatency:
    case Node::UnifiedEncodeJobs:
    case Node::JpegEncode:
    case Node::SecondUnifiedDecode:
    case Node::None: return std::nullopt;
    default: return ClockWish{};
  }
}

}  // namespace

Status RequestEngineClocks(Device& device, Engine engine, Node node) {
  if (device.GetResourceCollector().GetFamilyId() < family::kKq) return Status::Ok;
  const std::optional<ClockWish> wish = WishOf(device, node);
  return wish ? RequestClocks(device, engine, *wish) : Status::Ok;
}

}  // namespace zyl
