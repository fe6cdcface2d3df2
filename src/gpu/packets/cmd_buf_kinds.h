// The command buffers that the chips have between them.
#pragma once

#include <memory>

namespace zyl {

class CmdBuf;
class CmdBufSrv;

enum class CmdBufKind {
  Moravel,
  Sindrel,
  Ruskel,
  RuskelLate,
  RuskelFamily135,
  Ostvald,
  OstvaldDualKesto,
  CorvashLate,
  Lussen10,
  Lussen21,
};

std::unique_ptr<CmdBuf> MakeCmdBuf(CmdBufKind kind, CmdBufSrv& service);

}  // namespace zyl
