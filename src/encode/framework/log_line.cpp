/*
 * Opens the named file anew on each call and writes field by field, keeping no state between
 * calls.
 */
#include "encode/framework/log_line.h"

#include <cinttypes>
#include <cstdio>

#include "platform/files.h"
#include "runtime/text.h"

namespace zyl {

void AppendLogLine(const char* fileName, std::span<const LogField> fields) {
  platform::File file = platform::OpenFileToAppendAlone(fileName);
  if (!file) return;
  for (const LogField& field : fields) {
    char buffer[64];
    // The cast makes 4294967295 come out as -1.
    const std::string_view text =
        FormatText(buffer, "%s, %" PRId32 ", ", field.label, static_cast<int32_t>(field.value));
    std::fwrite(text.data(), 1, text.size(), file.get());
  }
  // Written even when `fields` is empty, which leaves a blank line.
  std::fputc('\n', file.get());
}

}  // namespace zyl
