/*
 * Formats printf-style text into a caller's buffer or a string of the exact length, and compares
 * text without regard to ASCII case. Both variadic formatters end in FormatTextV, which does the
 * cutting and terminating.
 */
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>

namespace zyl {

std::string_view FormatTextV(std::span<char> buffer, const char* format, va_list arguments) {
  if (buffer.empty()) return {};
  const int wanted = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  // vsnprintf returns the length the whole text needs, or a negative number on error. In a 10-byte
  // buffer a wanted 25 becomes 9, and -1 becomes 0.
  const size_t length = std::min<size_t>(std::max(wanted, 0), buffer.size() - 1);
  buffer[length] = '\0';
  return {buffer.data(), length};
}

std::string_view FormatText(std::span<char> buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string_view text = FormatTextV(buffer, format, arguments);
  va_end(arguments);
  return text;
}

std::string FormatTextUnbounded(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);

  std::string text(std::max(length, 0), '\0');
  // Measuring consumed the arguments, so they are started again.
  va_start(arguments, format);
  // The extra byte is the string's own terminator; without it the last character would be cut.
  FormatTextV({text.data(), text.size() + 1}, format, arguments);
  va_end(arguments);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then differs in length and compares unequal.
  return EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace zyl
