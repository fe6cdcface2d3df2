// IPv4 client sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zyl::platform {

enum class SocketProtocol : uint32_t { Tcp = 1, Udp = 2 };

inline constexpr uint32_t kNoAddress = 0xFFFFFFFF;

// A connected socket. Destroying it shuts the connection down. Failures answer 0.
class Socket {
 public:
  virtual ~Socket() = default;

  virtual size_t Send(std::span<const std::byte> data) = 0;
  virtual size_t Receive(std::span<std::byte> data, bool waitForAll) = 0;
  virtual uint32_t MaxMessageSize() = 0;
};

// The socket library, started. It must outlive its sockets.
class SocketLibrary {
 public:
  // Null on failure.
  static std::unique_ptr<SocketLibrary> Start();
  virtual ~SocketLibrary() = default;

  // Addresses are in network byte order, ports in the machine's. Null on failure.
  virtual std::unique_ptr<Socket> Connect(SocketProtocol protocol, uint32_t address, uint16_t port) = 0;
  // kNoAddress for text that is no dotted address.
  virtual uint32_t ParseAddress(const char* text) = 0;
};

}  // namespace zyl::platform
