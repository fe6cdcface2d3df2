// How the information queries hand a value to the application.
#pragma once

#include <cstring>
#include <span>

#include "runtime/bytes.h"
#include "zyl/compute/api.h"

namespace zyl {

// What a query asks of the size that comes with it.
enum class QuerySize { EnoughIfBuffer, Enough, Exact };

inline cl::Error AnswerBytes(const cl::Query& query, std::span<const std::byte> value,
                             QuerySize rule = QuerySize::EnoughIfBuffer) {
  const bool fits = rule == QuerySize::Exact ? query.size == value.size() : query.size >= value.size();
  if (value.empty() || (!fits && (query.pValue || rule != QuerySize::EnoughIfBuffer))) return cl::Error::InvalidValue;
  if (query.pValue) std::memcpy(query.pValue, value.data(), value.size());
  if (query.pValueSize) *query.pValueSize = value.size();
  return cl::Error::Ok;
}

template <PlainRecord T>
cl::Error Answer(const cl::Query& query, const T& value, QuerySize rule = QuerySize::EnoughIfBuffer) {
  return AnswerBytes(query, BytesOf(value), rule);
}

// With its terminator.
inline cl::Error AnswerText(const cl::Query& query, const char* text) {
  return AnswerBytes(query, std::as_bytes(std::span(text, std::strlen(text) + 1)));
}

}  // namespace zyl
