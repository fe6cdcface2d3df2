/*
 * Connects TCP or UDP sockets to IPv4 peers and hands out objects that own their descriptors.
 * Sending and receiving report an error as 0 bytes.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zyl::platform {
namespace {

class PosixSocket final : public Socket {
 public:
  explicit PosixSocket(int descriptor) : m_descriptor(descriptor) {}
  ~PosixSocket() override {
    shutdown(m_descriptor, SHUT_RDWR);
    close(m_descriptor);
  }

  size_t Send(std::span<const std::byte> data) override {
    // Without MSG_NOSIGNAL, sending to a peer that has closed the connection would raise SIGPIPE,
    // which by default ends the process.
    return std::max<ssize_t>(send(m_descriptor, data.data(), data.size(), MSG_NOSIGNAL), 0);
  }

  size_t Receive(std::span<std::byte> data, bool waitForAll) override {
    // 0 also stands for a peer that closed in good order. Even MSG_WAITALL can return less than
    // asked when the connection ends.
    return std::max<ssize_t>(recv(m_descriptor, data.data(), data.size(), waitForAll ? MSG_WAITALL : 0), 0);
  }

  // The largest IPv4 packet, less the IP and UDP headers.
  uint32_t MaxMessageSize() override { return 65535 - 20 - 8; }

 private:
  int m_descriptor;
};

class PosixSocketLibrary final : public SocketLibrary {
 public:
  std::unique_ptr<Socket> Connect(SocketProtocol protocol, uint32_t address, uint16_t port) override {
    int descriptor = socket(AF_INET, (protocol == SocketProtocol::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return nullptr;
    // Owns the descriptor before connecting, so that the failure return below closes it.
    auto opened = std::make_unique<PosixSocket>(descriptor);
    // The port comes in host order, but the address must already be in network order, as
    // ParseAddress returns it.
    const sockaddr_in peer{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {address}};
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return nullptr;
    return opened;
  }

  uint32_t ParseAddress(const char* text) override { return inet_addr(text); }
};

}  // namespace

std::unique_ptr<SocketLibrary> SocketLibrary::Start() { return std::make_unique<PosixSocketLibrary>(); }

}  // namespace zyl::platform
