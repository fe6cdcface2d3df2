#include "runtime/check.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <string_view>

#include "platform/process.h"
#include "runtime/log/logger.h"
#include "runtime/telemetry.h"
#include "runtime/text.h"

namespace zyl {
namespace {

constexpr size_t kReportCapacity = 2048;

struct FolderCategory {
  std::string_view folder;
  uint32_t category;
};

// The log category of each folder's reports; the first match holds. Each lies in a component of its own.
constexpr FolderCategory kFolderCategories[] = {
    {"src/vp/compositor/", 56}, {"src/vp/", 0},       {"src/decode/", 32}, {"src/encode/", 36},
    {"src/capability/", 23},    {"src/compute/", 92}, {"src/gpu/", 41},    {"src/diagnostics/", 75},
    {"src/host/", 57},          {"src/runtime/", 65},
};
constexpr uint32_t kCoreCategory = 78;

uint32_t CategoryOf(std::string_view file) {
  for (const auto& [folder, category] : kFolderCategories)
    if (file.find(folder) != std::string_view::npos) return category;
  return kCoreCategory;
}

// FNV-1a over the file's name, which does not depend on where the tree was built.
uint32_t TagOf(std::string_view file) {
  uint32_t tag = 2166136261;
  for (char c : file.substr(file.rfind('/') + 1)) tag = (tag ^ static_cast<uint8_t>(c)) * 16777619;
  return tag;
}

// Cuts a compiler's signature down to Class::Method: no result type, namespace, template arguments or parameters.
// Within a lambda this gives the function around it.
std::string_view ShortName(std::string_view signature, std::span<char> buffer) {
  constexpr std::string_view kNamespaces[] = {"zyl::", "(anonymous namespace)::", "{anonymous}::"};
  size_t length = 0;
  int templateDepth = 0;
  while (!signature.empty() && length < buffer.size()) {
    auto skipped = std::ranges::find_if(kNamespaces, [&](auto name) { return signature.starts_with(name); });
    if (skipped != std::end(kNamespaces)) {
      signature.remove_prefix(skipped->size());
      continue;
    }
    const char c = signature.front();
    signature.remove_prefix(1);
    if (c == '<') {
      ++templateDepth;
    } else if (templateDepth > 0) {
      templateDepth -= c == '>';
    } else if (c == '(') {
      break;
    } else if (c == ' ' || c == '*' || c == '&') {
      length = 0;
    } else {
      buffer[length++] = c;
    }
  }
  return {buffer.data(), length};
}

// Formats on the stack, so that running out of memory can still be reported.
class Report {
 public:
  explicit Report(ReportSite site) {
    m_name[ShortName(site.function, std::span(m_name).first(m_name.size() - 1)).size()] = '\0';
  }

  const char* Function() const { return m_name.data(); }

  [[gnu::format(printf, 3, 4)]] void Send(TelemetryCategory category, const char* format, ...) {
    std::array<char, kReportCapacity> buffer;
    va_list arguments;
    va_start(arguments, format);
    std::string_view text = FormatTextV(buffer, format, arguments);
    va_end(arguments);
    TelemetryLog::WriteRecord(category, 0, std::as_bytes(std::span(text)));
  }

 private:
  std::array<char, 128> m_name{};
};

}  // namespace

void ReportAssertion(ReportSite site, const char* message) {
  Report report(site);
  if (message) {
    report.Send(TelemetryCategory::RawText, "%s : %u         ProcessId: %u                 Assertion failed: %s",
                report.Function(), site.line, platform::CurrentProcessId(), message);
  } else {
    report.Send(TelemetryCategory::RawText, "%s : %u         ProcessId: %u                 Assertion failed",
                report.Function(), site.line, platform::CurrentProcessId());
  }
  if (ZylLogger* logger = ZylLogger::GetInstance())
    logger->Log(CategoryOf(site.file), kAssertionLevel, TagOf(site.file), site.line);
}

void ReportLine(ReportSite site, TelemetryCategory category, const char* format, ...) {
  std::array<char, kReportCapacity> message;
  va_list arguments;
  va_start(arguments, format);
  FormatTextV(message, format, arguments);
  va_end(arguments);

  Report report(site);
  report.Send(category, "%s : %u         ProcessId: %u                 TelemetryLog: %s", report.Function(), site.line,
              platform::CurrentProcessId(), message.data());
}

}  // namespace zyl
