/*
 * Keeps a table, indexed by engine slot, that pairs the host's scheduler node with the kernel
 * driver's engine type. The constructor fills in defaults, Adopt rewrites rows from the chip's
 * engine list by way of kRemaps, and the two getters read the result through RowOf. Until Adopt
 * has run, the getters answer from the defaults.
 */
#include "host/d3d11/engine_nodes.h"

#include <optional>

#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using dxx::Node;
using Type = EngineType;

// A queue in the chip's list takes a slot over.
struct Remap {
  EngineType type;
  uint32_t slot;
  std::optional<Node> node;           // without one, the slot keeps its node
  std::optional<Node> onlyFrom = {};  // the slot is left alone unless it has this node
};

// One type may have several rows, each for a different slot, so the order of the rows makes no
// difference; the order of the chip's list settles which entry wins. A slot has to be below
// kEngineCount, because Adopt indexes m_rows with it directly.
constexpr Remap kRemaps[] = {
    {Type::Decode, 1, Node::Decode},
    {Type::SecondDecode, 1, Node::SecondDecode},
    {Type::EncodeLowLatency, 5, Node::EncodeLowLatency},
    {Type::Jpeg, 8, Node::Jpeg},
    {Type::SecondJpeg, 8, Node::SecondJpeg},
    {Type::HevcEncode, 12, Node::HevcEncode},
    {Type::SecondHevcEncode, 12, Node::SecondHevcEncode},
    {Type::SecondHevcEncode, 13, Node::SecondHevcEncode, Node::HevcEncode},
    {Type::HevcEncodeLowLatency, 13, Node::HevcEncodeLowLatency},
    {Type::SecondHevcEncodeLowLatency, 13, Node::SecondHevcEncodeLowLatency},
    {Type::UnifiedEncodeLowLatency, 15, Node::UnifiedEncodeLowLatency},
    {Type::UnifiedEncodeRealTime, 16, Node::UnifiedEncodeRealTime},
    {Type::UnifiedDecode, 18, Node::UnifiedDecode},
    {Type::SecondUnifiedEncodeLowLatency, 22, Node::SecondUnifiedEncodeLowLatency},
    {Type::SecondUnifiedEncodeRealTime, 23, Node::SecondUnifiedEncodeRealTime},
    {Type::SharedQueue, 14, Node::SharedEncode},
    {Type::SharedQueue, 15, Node::SharedEncodeLowLatency},
    {Type::SharedQueue, 16, Node::SharedEncodeRealTime},
    {Type::SharedQueue, 18, Node::SharedDecode},
    {Type::SecondSharedQueue, 18, std::nullopt},
    {Type::SecondSharedQueue, 21, Node::SecondSharedEncode},
    {Type::SecondSharedQueue, 22, Node::SecondSharedEncodeLowLatency},
    {Type::SecondSharedQueue, 23, Node::SecondSharedEncodeRealTime},
};

}  // namespace

// The position in the list is the slot number, so rows cannot be reordered. The two halves need
// not match: slot 9 pairs EncodeQueue with the plain Encode type.
EngineNodes::EngineNodes()
    : m_rows{{
          {Node::Graphics, Type::Graphics},                        // 0
          {Node::None, Type::None},                                // 1
          {Node::Copy, Type::Copy},                                // 2
          {Node::Auxiliary, Type::Auxiliary},                      // 3
          {Node::Encode, Type::Encode},                            // 4
          {Node::Encode, Type::Encode},                            // 5
          {Node::Encode, Type::Encode},                            // 6
          {Node::AuxiliaryLowLatency, Type::AuxiliaryLowLatency},  // 7
          {Node::None, Type::None},                                // 8
          {Node::EncodeQueue, Type::Encode},                       // 9
          {Node::Encode, Type::Encode},                            // 10
          {Node::EncodeQueue, Type::Encode},                       // 11
          {Node::HevcEncode, Type::HevcEncode},                    // 12
          {Node::HevcEncode, Type::HevcEncode},                    // 13
          {Node::UnifiedEncode, Type::UnifiedEncode},              // 14
          {Node::UnifiedEncode, Type::UnifiedEncode},              // 15
          {Node::UnifiedEncode, Type::UnifiedEncode},              // 16
          {Node::UnifiedEncodeJobs, Type::UnifiedEncodeJobs},      // 17
          {Node::SecondUnifiedDecode, Type::SecondUnifiedDecode},  // 18
          {Node::UnifiedJpeg, Type::UnifiedJpeg},                  // 19
          {Node::JpegEncode, Type::SecondUnifiedEncode},           // 20
          {Node::SecondUnifiedEncode, Type::SecondUnifiedEncode},  // 21
          {Node::SecondUnifiedEncode, Type::SecondUnifiedEncode},  // 22
          {Node::SecondUnifiedEncode, Type::Graphics},             // 23
      }} {}

// Changes rows in place without a reset, so slots that no entry remaps keep what they had. With
// {SharedQueue, SecondSharedQueue}, slot 18 first becomes SharedDecode with SharedQueue, then
// keeps that node and takes SecondSharedQueue as its type.
void EngineNodes::Adopt(std::span<const EngineType> chipEngines) {
  for (EngineType type : chipEngines) {
    for (const Remap& remap : kRemaps) {
      Row& row = m_rows[remap.slot];
      // An absent onlyFrom falls back to the row's own node and so always matches.
      // SecondHevcEncode takes slot 13 while it holds HevcEncode, but leaves it alone once
      // HevcEncodeLowLatency has claimed it.
      if (remap.type == type && remap.onlyFrom.value_or(row.node) == row.node)
        row = {remap.node.value_or(row.node), type};
    }
  }
}

// An engine out of range fails the check and gets None for both halves, so it never indexes past
// the table.
EngineNodes::Row EngineNodes::RowOf(Engine engine) const {
  return ZYL_CHECK(ToUnderlying(engine) < kEngineCount) ? m_rows[ToUnderlying(engine)] : Row{Node::None, Type::None};
}

Node EngineNodes::GetDxxZylSchedId(Engine engine) const { return RowOf(engine).node; }

EngineType EngineNodes::GetKmdSchedId(Engine engine) const { return RowOf(engine).type; }

}  // namespace zyl
