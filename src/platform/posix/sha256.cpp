/*
 * Hashes the bytes in one OpenSSL call and turns a null result into an empty optional.
 */
#include "platform/sha256.h"

#include <openssl/sha.h>

namespace zyl::platform {

std::optional<Sha256Digest> Sha256(std::span<const std::byte> data) {
  Sha256Digest digest{};
  if (!SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data())) return std::nullopt;
  return digest;
}

}  // namespace zyl::platform
