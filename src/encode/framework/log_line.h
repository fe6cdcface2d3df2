// The per-picture encoder logs: one line of "label, value, " fields a picture, appended to a file of the current
// directory. A file that cannot be opened, or that another writer holds, is skipped: its line is dropped.
#pragma once

#include <cstdint>
#include <span>

namespace zyl {

struct LogField {
  const char* label;
  uint32_t value;  // written as a signed number
};

void AppendLogLine(const char* fileName, std::span<const LogField> fields);

}  // namespace zyl
