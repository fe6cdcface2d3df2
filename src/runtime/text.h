// Formatting and comparing text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zyl {

// printf into `buffer`, cut to fit and always terminated. Gives the text as written.
[[gnu::format(printf, 2, 3)]] std::string_view FormatText(std::span<char> buffer, const char* format, ...);
std::string_view FormatTextV(std::span<char> buffer, const char* format, va_list arguments);

[[gnu::format(printf, 1, 2)]] std::string FormatTextUnbounded(const char* format, ...);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// The text of a fixed-size field, which need not be terminated.
inline std::string_view TerminatedText(std::span<const char> field) {
  std::string_view text(field.data(), field.size());
  return text.substr(0, text.find('\0'));
}

}  // namespace zyl
