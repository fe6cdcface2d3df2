/*
 * One table pairs each kind of command buffer with the writer class that builds it and the traits
 * handed to that writer: a cache word and the decode engine's registers. MakeCmdBuf searches the
 * table, so chips that differ only in traits share a class.
 */
#include "gpu/packets/cmd_buf_kinds.h"

#include "gpu/packets/lussen_cmd_buf.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

// Up to Lussen10 the decode engine's registers keep their distances; only their base moves.
constexpr KestoRegisters KestoAt(uint32_t command) {
  // A command register at 0x81C3 gives data at 0x81C4 and 0x81C5, start at 0x81C6 and pad at
  // 0x81FF.
  return {.command = command, .data0 = command + 1, .data1 = command + 2, .start = command + 3, .pad = command + 0x3C};
}

constexpr KestoRegisters kFirstKesto = {.command = 0x3BC3, .data0 = 0x3BC4, .data1 = 0x3BC5, .start = 0x3BC6};
// The same addresses as KestoAt(0x3BC3), but with a start value of its own, which is why it is
// spelled out.
constexpr KestoRegisters kLateRuskelKesto = {
    .command = 0x3BC3, .data0 = 0x3BC4, .data1 = 0x3BC5, .start = 0x3BC6, .pad = 0x3BFF, .startValue = 5};
// Keeps the usual distances too; the per-instance flag is what sets it apart.
constexpr KestoRegisters kDualKesto = {
    .command = 0x3C3, .data0 = 0x3C4, .data1 = 0x3C5, .start = 0x3C6, .pad = 0x3FF, .perInstance = true};
// Here start lies far from command, so KestoAt cannot produce this set.
constexpr KestoRegisters kLussen21Kesto = {.command = 0x0F, .data0 = 0x10, .data1 = 0x11, .start = 0x26D, .pad = 0x29};

constexpr uint32_t kRuskelCaches = 0x3EECFFC3;
constexpr uint32_t kOstvaldCaches = 0x7EC48038;

template <typename Writer>
std::unique_ptr<CmdBuf> MakeWriter(CmdBufSrv& service, const CmdBufTraits& traits) {
  return Make<Writer>(service, traits);
}

struct CmdBufVariant {
  CmdBufKind kind;
  // Every instance of MakeWriter has the same signature, so one pointer type fits all writers.
  decltype(&MakeWriter<MoravelCmdBuf>) make;
  CmdBufTraits traits;
};

constexpr CmdBufVariant kVariants[] = {
    {CmdBufKind::Moravel, MakeWriter<MoravelCmdBuf>, {0x2EE87FC3, kFirstKesto}},
    {CmdBufKind::Sindrel, MakeWriter<SindrelCmdBuf>, {0x3EEDFFC3, kFirstKesto}},
    {CmdBufKind::Ruskel, MakeWriter<RuskelCmdBuf>, {kRuskelCaches, kFirstKesto}},
    {CmdBufKind::RuskelLate, MakeWriter<RuskelCmdBuf>, {kRuskelCaches, kLateRuskelKesto}},
    {CmdBufKind::RuskelFamily135, MakeWriter<RuskelCmdBuf>, {kRuskelCaches, KestoAt(0x3BC3)}},
    {CmdBufKind::Ostvald, MakeWriter<OstvaldCmdBuf>, {kOstvaldCaches, KestoAt(0x81C3)}},
    {CmdBufKind::OstvaldDualKesto, MakeWriter<OstvaldCmdBuf>, {kOstvaldCaches, kDualKesto}},
    {CmdBufKind::CorvashLate, MakeWriter<OstvaldCmdBuf>, {kOstvaldCaches, KestoAt(0x503)}},
    {CmdBufKind::Lussen10, MakeWriter<LussenCmdBuf>, {kOstvaldCaches, KestoAt(0x503)}},
    {CmdBufKind::Lussen21, MakeWriter<LussenCmdBuf>, {kOstvaldCaches, kLussen21Kesto}},
};

}  // namespace

std::unique_ptr<CmdBuf> MakeCmdBuf(CmdBufKind kind, CmdBufSrv& service) {
  for (const CmdBufVariant& variant : kVariants) {
    if (variant.kind == kind) return variant.make(service, variant.traits);
  }
  // A kind added to the enumeration without a row in the table compiles and ends up here, as null.
  return nullptr;
}

}  // namespace zyl
