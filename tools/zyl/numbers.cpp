/*
 * Reads numbers strictly and wraps the two readers as validators for command-line options. A
 * reader gives nothing unless the whole text is a number, and the validator turns that, or a
 * number outside its range, into the message of refusal. An empty message means that the text is
 * accepted.
 */
#include "tools/zyl/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zyl::tool {

std::optional<uint64_t> ParseWhole(std::string_view text) {
  uint64_t number = 0;
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A number past 64 bits, such as 18446744073709551616, passes the digit test and is caught here
  // by the error.
  if (error != std::errc() || pEnd != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<double> ParseReal(std::string_view text) {
  double number = 0;
  const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // "0x10" reads as 0 and stops at the x, so the end test refuses it. "nan" and "inf" are read
  // whole without an error, which leaves them to isfinite.
  if (text.empty() || error != std::errc() || pEnd != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  return number;
}

std::string ShortText(double number) {
  char text[32];
  const auto [pEnd, error] = std::to_chars(std::begin(text), std::end(text), number);
  return error == std::errc() ? std::string(text, pEnd) : std::to_string(number);
}

CLI::Validator Whole(uint64_t least, uint64_t most) {
  const std::string range = "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
  return {[=](std::string& text) -> std::string {
            const std::optional<uint64_t> number = ParseWhole(text);
            if (!number || *number < least || *number > most) return text + " is not " + range;
            // The parser reads the text after this, so "010" is handed on as "10" and cannot be
            // taken for octal.
            text = std::to_string(*number);
            return {};
          },
          ""};
}

CLI::Validator Real(double least, double most) {
  const std::string range = "a number from " + ShortText(least) + " to " + ShortText(most);
  return {[=](std::string& text) -> std::string {
            const std::optional<double> number = ParseReal(text);
            if (!number || *number < least || *number > most) return text + " is not " + range;
            return {};
          },
          ""};
}

}  // namespace zyl::tool
