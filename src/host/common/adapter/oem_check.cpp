#include "host/common/adapter/oem_check.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "platform/sha256.h"
#include "runtime/check.h"
#include "runtime/text.h"

namespace zyl {
namespace {

using platform::Sha256Digest;

constexpr const char* kKeys[] = {R"(SOFTWARE\WOW6432Node\Harvik\Customer Feedback)",
                                 R"(SOFTWARE\Harvik\Customer Feedback)"};

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += FormatTextUnbounded("%02x", byte);
  return text;
}

std::optional<Sha256Digest> DigestOf(std::string_view text) { return platform::Sha256(std::as_bytes(std::span(text))); }

std::string NormaliseModelName(std::string_view name) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  name = name.substr(0, name.find_last_not_of(kWhiteSpace) + 1);
  name.remove_prefix(std::min(name.find_first_not_of(kWhiteSpace), name.size()));
  std::string normal(name);
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return normal;
}

std::optional<Sha256Digest> DigestOfModel(std::string_view name) {
  return DigestOf(NormaliseModelName(name).append(kOemDigestSuffix));
}

std::optional<Sha256Digest> ParseDigest(const platform::RegistryValue& value) {
  Sha256Digest digest{};
  ZYL_CHECK(value.data.size() == 2 * digest.size() + 1);
  const std::string_view text = TerminatedText({reinterpret_cast<const char*>(value.data.data()), value.data.size()});
  if (text.size() != 2 * digest.size()) return std::nullopt;
  for (size_t index = 0; index < digest.size(); ++index) {
    const char* pair = text.data() + 2 * index;
    if (!ZYL_CHECK(std::from_chars(pair, pair + 2, digest[index], 16).ptr == pair + 2)) return std::nullopt;
  }
  return digest;
}

}  // namespace

bool BuildHashAndCheckRegistry(const Guid& board, std::string_view modelName) {
  const auto key = std::find_if(std::begin(kKeys), std::end(kKeys), platform::RegistryKeyExists);
  if (key == std::end(kKeys)) return false;
  const auto valueName =
      DigestOf(FormatTextUnbounded("%08x%04x%04x", board.data1, board.data2, board.data3) + ToHex(board.data4));
  const auto value = valueName ? platform::ReadRegistryValue(*key, ToHex(*valueName)) : std::nullopt;
  const auto registered = value ? ParseDigest(*value) : std::nullopt;
  if (!registered) return false;

  // Some boards' names carry control characters that their makers never saw.
  std::string printable(modelName);
  std::erase_if(printable, [](unsigned char c) { return c < ' '; });
  return registered == DigestOfModel(modelName) || registered == DigestOfModel(printable);
}

}  // namespace zyl
