// Reads the host's and the kernel-mode driver's blocks into the driver's own description of the adapter.
#pragma once

#include "core/adapter/adapter_description.h"
#include "zyl/adapter_info.h"

namespace zyl {

AdapterDescription FillAdapterDescription(const HostAdapterInfo& host, const KernelAdapterInfo& kernel);

}  // namespace zyl
