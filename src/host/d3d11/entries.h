// The groups of entries that make up the device function table.
#pragma once

#include <memory>
#include <utility>

#include "host/common/entry_point.h"
#include "zyl/d3d11/device.h"

namespace zyl {

void FillResourceEntries(ZylDxxDeviceFuncs& funcs);
void FillQueryEntries(ZylDxxDeviceFuncs& funcs);
void FillViewEntries(ZylDxxDeviceFuncs& funcs);
void FillDecoderQueryEntries(ZylDxxDeviceFuncs& funcs);
void FillDecoderEntries(ZylDxxDeviceFuncs& funcs);
void FillEnumeratorEntries(ZylDxxDeviceFuncs& funcs);
void FillProcessorEntries(ZylDxxDeviceFuncs& funcs);

// The object behind a handle; null for a missing handle or an empty private area.
template <typename Object>
Object* ObjectOf(const dxx::PrivateArea<Object>* pHandle) {
  return pHandle ? pHandle->pObject : nullptr;
}

// Empties the private area, for a destroy entry.
template <typename Object>
std::unique_ptr<Object> TakeObject(dxx::PrivateArea<Object>* pHandle) {
  return std::unique_ptr<Object>(pHandle ? std::exchange(pHandle->pObject, nullptr) : nullptr);
}

}  // namespace zyl
