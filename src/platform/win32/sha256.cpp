#include "platform/sha256.h"

#include "platform/win32/win32.h"
// It needs the Windows headers before it.
#include <bcrypt.h>

namespace zyl::platform {

std::optional<Sha256Digest> Sha256(std::span<const std::byte> data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return std::nullopt;

  Sha256Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* bytes = reinterpret_cast<UCHAR*>(const_cast<std::byte*>(data.data()));
  const bool hashed = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
                      BCryptHashData(hash, bytes, static_cast<ULONG>(data.size()), 0) >= 0 &&
                      BCryptFinishHash(hash, digest.data(), digest.size(), 0) >= 0;
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return hashed ? std::optional(digest) : std::nullopt;
}

}  // namespace zyl::platform
