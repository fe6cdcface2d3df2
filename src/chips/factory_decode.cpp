// The factory's decoding objects.

#include "chips/chip_factory.h"
#include "core/resource_collector.h"
#include "decode/config/chip_decode_config.h"
#include "decode/session/kesto_session.h"
#include "runtime/memory.h"

namespace zyl {

// The same session class for every chip; differences between chips do not enter here.
Owned<KESTOSession> ChipFactory::CreateKestoSession() const { return Make<KESTOSession>(); }

Owned<DecodeHWConfig> ChipFactory::CreateDecodeHWConfig(const Registry& registry,
                                                        const ResourceCollector& collector) const {
  // Leaves the choice to MakeDecodeHWConfig, which gets the collector's family and revision, not
  // the row.
  return MakeDecodeHWConfig(collector.GetFamilyId(), collector.GetRevisionId(), registry, collector);
}

}  // namespace zyl
