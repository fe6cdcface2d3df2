// Numbers on the command line, read strictly: plain decimal, a sign only where the option allows one, nothing around
// them, and within the option's range. Left to itself the parser reads "-3" into an unsigned option as a huge
// number, "010" as eight and "0x10" as sixteen, and takes a NaN as lying in any range.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zyl::tool {

// A whole number of decimal digits, without a sign; nothing when the text is none or too large.
std::optional<uint64_t> ParseWhole(std::string_view text);
// A finite decimal number, such as 0.5, -2 or 1e-3; nothing for a NaN, an infinity or hexadecimal.
std::optional<double> ParseReal(std::string_view text);

// For an option of whole numbers: refuses any text that is not one from `least` to `most`, and hands the parser the
// number in plain decimal, so that it reads the same number.
CLI::Validator Whole(uint64_t least, uint64_t most);
// For an option of real numbers: refuses any text that is not a finite number from `least` to `most`.
CLI::Validator Real(double least, double most);

// The text of a number as the refusals show it: 0.29, not 0.290000.
std::string ShortText(double number);

}  // namespace zyl::tool
