// Failed checks and informational lines. A check reports with its function's name and line; then the code goes on.
#pragma once

#include <cstdint>

namespace zyl {

// The category of a record in the kernel log channel.
enum class TelemetryCategory : uint32_t { RawText = 0, Decode = 1, Encode = 2, VideoProcessing = 3 };

// Where a report comes from. The file decides its log category and its tag in the event log.
struct ReportSite {
  const char* function;  // the compiler's full signature, or a bare Class::Method
  const char* file;
  uint32_t line;
};

// Sends the assertion text to the kernel log channel and hands the site to the logger. `message` may be null.
[[gnu::cold]] void ReportAssertion(ReportSite site, const char* message = nullptr);

// Sends an informational line to the kernel log channel.
[[gnu::format(printf, 3, 4)]] void ReportLine(ReportSite site, TelemetryCategory category, const char* format, ...);

namespace detail {

// Lets a check stand as a statement of its own without an unused-value warning.
[[gnu::always_inline]] constexpr bool Checked(bool held) { return held; }

}  // namespace detail
}  // namespace zyl

#define ZYL_SITE (::zyl::ReportSite{__PRETTY_FUNCTION__, __FILE__, __LINE__})

// ZYL_REPORT() or ZYL_REPORT("Sentence."): reports an assertion.
#define ZYL_REPORT(...) ::zyl::ReportAssertion(ZYL_SITE __VA_OPT__(, ) __VA_ARGS__)

// ZYL_CHECK(condition) or ZYL_CHECK(condition, "Sentence."): reports unless the condition holds, and yields it.
#define ZYL_CHECK(condition, ...) ::zyl::detail::Checked((condition) ? true : (ZYL_REPORT(__VA_ARGS__), false))

#define ZYL_LOG(category, ...) ::zyl::ReportLine(ZYL_SITE, category, __VA_ARGS__)
