// Hands each escape to whoever serves its code, and checks the sizes of its records on the way.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/kernel/engine.h"
#include "zyl/escape.h"

namespace zyl::sim {

struct EscapeCall {
  EscapeCode code{};
  std::span<const std::byte> input;
  std::span<std::byte> output;
  ContextHandle context = 0;
  bool hardwareAccess = false;
};

// An escape code, or a function of the two service codes; their numbers do not collide.
struct EscapeKey {
  constexpr EscapeKey(EscapeCode code) : value(static_cast<uint32_t>(code)) {}
  constexpr EscapeKey(ServiceFunction function) : value(static_cast<uint32_t>(function)) {}
  friend constexpr auto operator<=>(EscapeKey, EscapeKey) = default;

  uint32_t value;
};

// The record at `offset`, when it lies inside the bytes.
template <typename Record>
std::optional<Record> LoadRecord(std::span<const std::byte> bytes, size_t offset = 0) {
  if (bytes.size() < offset || bytes.size() - offset < sizeof(Record)) return std::nullopt;
  Record record;
  std::memcpy(static_cast<void*>(&record), bytes.data() + offset, sizeof(Record));
  return record;
}

template <typename Record>
bool StoreRecord(std::span<std::byte> bytes, const Record& record, size_t offset = 0) {
  if (bytes.size() < offset || bytes.size() - offset < sizeof(Record)) return false;
  std::memcpy(bytes.data() + offset, &record, sizeof(Record));
  return true;
}

struct LoggedEscape {
  EscapeKey key;
  std::vector<std::byte> input;
  bool hardwareAccess = false;
};

// Handlers run one at a time. An escape that nobody serves, and one that a handler finds badly sized, is a fault.
class Escapes {
 public:
  using Handler = std::function<uint32_t(const EscapeCall&)>;

  explicit Escapes(Faults& faults) : m_faults(faults) {}

  uint32_t Call(const EscapeCall& call);
  // The one-buffer form: EscapeHeader, request, reply area. The status goes into the header.
  void Call(std::span<std::byte> envelope, ContextHandle context, bool hardwareAccess);

  // Replaces an earlier handler.
  void Serve(EscapeKey key, Handler handler);
  void Refuse(EscapeKey key, uint32_t status = kEscapeFailed);
  // For a notice that changes nothing in the simulator.
  void Accept(EscapeKey key);
  // `alter(call, status)` sees each escape once it has been served. It may change the reply, and gives the status.
  using Alteration = std::function<uint32_t(const EscapeCall&, uint32_t status)>;
  void AlterReplies(Alteration alter);

  // `answer(request, reply)` fills the reply in. It returns a status, or nothing when it cannot fail.
  template <EscapeRequest Request, typename Answer>
  void Serve(Answer answer) {
    Serve<Request>(KeyOf<Request>(), std::move(answer));
  }

  template <EscapeRequest Request, typename Answer>
  void Serve(EscapeKey key, Answer answer) {
    Serve(key, [answer](const EscapeCall& call) -> uint32_t {
      const auto request = LoadRecord<Request>(call.input);
      auto reply = LoadRecord<typename Request::Reply>(call.output);
      if (!request || !reply) return kEscapeBadSize;
      uint32_t status = kEscapeOk;
      if constexpr (std::is_void_v<decltype(answer(*request, *reply))>) {
        answer(*request, *reply);
      } else {
        status = answer(*request, *reply);
      }
      StoreRecord(call.output, *reply);
      return status;
    });
  }

  // From now on every escape is kept for TakeLog.
  void StartLog();
  std::vector<LoggedEscape> TakeLog(EscapeKey key);

  // Guards the state that handlers use against the threads that send escapes.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_mutex); }

 private:
  template <typename Request>
  static constexpr EscapeKey KeyOf() {
    if constexpr (Request::kCode == EscapeCode::Service || Request::kCode == EscapeCode::DisplayService) {
      return Request{}.header.function;
    } else {
      return Request::kCode;
    }
  }

  Faults& m_faults;
  mutable std::recursive_mutex m_mutex;
  std::map<EscapeKey, Handler> m_handlers;
  Alteration m_alter;
  std::optional<std::vector<LoggedEscape>> m_log;
};

}  // namespace zyl::sim
