// A minimal IPv4 client for the diagnostic reports. One thread uses it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/socket.h"
#include "runtime/status.h"

namespace zyl {

class ZYLSocketVista {
 public:
  ~ZYLSocketVista();

  Status Initialize(platform::SocketProtocol protocol);
  void Release();

  // The address is in network byte order.
  Status Connect(uint32_t address, uint16_t port);
  Status ConnectToAddressString(const char* address, uint16_t port);
  void Disconnect();

  // The bytes moved; 0 on failure. Over TCP, Receive waits until the buffer is full or the peer has closed.
  size_t Send(std::span<const std::byte> data);
  size_t Receive(std::span<std::byte> buffer);

  uint32_t GetMaxPacketSize();

 private:
  platform::SocketProtocol m_protocol = platform::SocketProtocol::Tcp;
  std::unique_ptr<platform::SocketLibrary> m_pLibrary;
  std::unique_ptr<platform::Socket> m_pSocket;
};

}  // namespace zyl
