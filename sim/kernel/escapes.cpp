/*
 * Routes escapes to handlers through a map from key to handler, under one recursive mutex that
 * also guards the log and the alteration. The envelope form of Call cuts its buffer into request
 * and reply area and passes them to the other form, which logs the call, runs the handler and lets
 * the alteration settle the status. Because the mutex is recursive, a handler may send a further
 * escape on its own thread.
 */
#include "sim/kernel/escapes.h"

#include <algorithm>

#include "zyl/control_centre.h"
#include "zyl/escape_adapter.h"
#include "zyl/escape_power.h"

namespace zyl::sim {
namespace {

bool IsService(EscapeCode code) { return code == EscapeCode::Service || code == EscapeCode::DisplayService; }

// A service call too short for its ServiceHeader is keyed by the escape code itself, so it still
// gets a log entry and a lookup.
EscapeKey KeyOfCall(const EscapeCall& call) {
  const auto header = IsService(call.code) ? LoadRecord<ServiceHeader>(call.input) : std::nullopt;
  return header ? EscapeKey(header->function) : EscapeKey(call.code);
}

// The envelope does not say where the request ends: the kernel driver knows it by the code and the size word.
size_t RequestSize(EscapeCode code, std::span<const std::byte> body) {
  // A body of fewer than four bytes has no size word and counts as 0.
  const size_t sizeWord = LoadRecord<uint32_t>(body).value_or(0);
  switch (code) {
    // No request at all: the whole body is the reply area.
    case EscapeCode::RegisterSession: return 0;
    case EscapeCode::DecodePowerState: return sizeof(DecodePowerStateRequest);
    case EscapeCode::DecodeRefusal: return sizeof(DecodeRefusalQuery);
    case EscapeCode::DisplayLimits: return sizeof(DisplayLimitsQuery);
    case EscapeCode::MultiGpuState: return sizeof(MultiGpuQuery);
    case EscapeCode::ClockInformation:
    case EscapeCode::DisplayService:
    case EscapeCode::EncodeJobRead:
    case EscapeCode::EncodeJobWrite:
    case EscapeCode::FeatureCapabilities:
    case EscapeCode::FeatureNames:
    case EscapeCode::ProfileLookup:
    case EscapeCode::ProfileRead:
    case EscapeCode::ReadFeatureValues:
    case EscapeCode::ScalerTaps:
    case EscapeCode::Service:
    case EscapeCode::WriteFeatureValues: return sizeWord + kUncountedEscapeBytes;
    default: return sizeWord;
  }
}

}  // namespace

uint32_t Escapes::Call(const EscapeCall& call) {
  std::scoped_lock lock(m_mutex);
  const EscapeKey key = KeyOfCall(call);
  // Logged before the lookup, so escapes that nobody serves are kept too. The input is copied
  // because the span refers to the caller's buffer.
  if (m_log) m_log->push_back({key, {call.input.begin(), call.input.end()}, call.hardwareAccess});

  const auto handler = m_handlers.find(key);
  if (handler == m_handlers.end()) {
    m_faults.Add("Unknown escape " + Hex(key.value));
    // Returns before the alteration, which therefore sees served escapes only.
    return kEscapeNotSupported;
  }
  const uint32_t status = handler->second(call);
  if (status == kEscapeBadSize) {
    m_faults.Add("Escape " + Hex(key.value) + " is malformed (" + std::to_string(call.input.size()) + " bytes in, " +
                 std::to_string(call.output.size()) + " out)");
  }
  return m_alter ? m_alter(call, status) : status;
}

void Escapes::Call(std::span<std::byte> envelope, ContextHandle context, bool hardwareAccess) {
  auto header = LoadRecord<EscapeHeader>(envelope);
  if (!header || header->size != sizeof(EscapeHeader) || header->version != EscapeHeader{}.version)
    return m_faults.Add("An escape does not start with its header");

  const std::span<std::byte> body = envelope.subspan(sizeof(EscapeHeader));
  // The size word comes from the driver and may exceed the body. With a size word of 100 and a
  // body of 40 bytes, the request becomes all 40 and the reply area is empty, where first(100)
  // would be undefined.
  const size_t requestSize = std::min(RequestSize(header->code, body), body.size());
  header->status = Call({header->code, body.first(requestSize), body.subspan(requestSize), context, hardwareAccess});
  StoreRecord(envelope, *header);
}

void Escapes::Serve(EscapeKey key, Handler handler) {
  std::scoped_lock lock(m_mutex);
  m_handlers.insert_or_assign(key, std::move(handler));
}

void Escapes::Refuse(EscapeKey key, uint32_t status) {
  Serve(key, [status](const EscapeCall&) { return status; });
}

void Escapes::Accept(EscapeKey key) { Refuse(key, kEscapeOk); }

void Escapes::AlterReplies(Alteration alter) {
  std::scoped_lock lock(m_mutex);
  m_alter = std::move(alter);
}

void Escapes::StartLog() {
  std::scoped_lock lock(m_mutex);
  // A second call drops what was logged so far and starts afresh.
  m_log.emplace();
}

std::vector<LoggedEscape> Escapes::TakeLog(EscapeKey key) {
  std::scoped_lock lock(m_mutex);
  std::vector<LoggedEscape> taken;
  if (!m_log) return taken;
  const auto hasKey = [key](const LoggedEscape& escape) { return escape.key == key; };
  std::ranges::copy_if(*m_log, std::back_inserter(taken), hasKey);
  // Entries of other keys stay in the log, in their order.
  std::erase_if(*m_log, hasKey);
  return taken;
}

}  // namespace zyl::sim
