// How a function of the channel reads its argument record and answers into it.
#pragma once

#include <span>

#include "compute/objects/base.h"
#include "runtime/bytes.h"

namespace zyl {

// The application's record; empty when it gave none.
inline std::span<std::byte> ArgumentRecord(void* pRecord, uint32_t size) {
  return {static_cast<std::byte*>(pRecord), pRecord ? size : 0};
}

// What a function answers that returns an address.
struct AddressResult {
  AddressResult(cl::Error error, void* pAddress = nullptr) : error(error), pAddress(pAddress) {}
  template <class Object>
  AddressResult(Created<Object> created) : AddressResult(created.error, created.object.Detach()) {}

  cl::Error error;
  void* pAddress;
};

// Runs `function` on a copy of the record and writes its result back. False when the record is too short.
template <class Call, class Function>
bool Serve(std::span<std::byte> record, Function function) {
  const std::optional<Call> call = ReadRecord<Call>(record);
  if (!call) return false;
  if constexpr (std::is_pointer_v<decltype(Call::result)>) {
    const AddressResult result = function(*call);
    if (call->pError) *call->pError = result.error;
    return WriteRecord(record, result.pAddress);
  } else {
    return WriteRecord<cl::Error>(record, function(*call));
  }
}

}  // namespace zyl
