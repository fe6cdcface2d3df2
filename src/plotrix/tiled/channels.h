// Pipes and banks: the hashes that deal micro tiles out to them, and their place in an address.
#pragma once

#include <array>
#include <cstdint>

#include "plotrix/arithmetic.h"
#include "plotrix/result.h"
#include "plotrix/tiled/queries.h"
#include "plotrix/xor_solver.h"

namespace zyl::plotrix {

// A point as one word, so that a set of its bits is a mask.
constexpr uint64_t PackPoint(uint32_t x, uint32_t y) { return uint64_t{y} << 32 | x; }
constexpr uint32_t PointX(uint64_t point) { return static_cast<uint32_t>(point); }
constexpr uint32_t PointY(uint64_t point) { return static_cast<uint32_t>(point >> 32); }
constexpr uint64_t X(uint32_t bit) { return PackPoint(1u << bit, 0); }
constexpr uint64_t Y(uint32_t bit) { return PackPoint(0, 1u << bit); }

// Bit n of the hash is the XOR of the point's bits in masks[n].
struct XorHash {
  std::array<uint64_t, 4> masks{};

  constexpr uint32_t operator()(uint32_t x, uint32_t y) const {
    uint32_t hash = 0;
    for (uint32_t bit = 0; bit < masks.size(); ++bit) hash |= Parity(PackPoint(x, y) & masks[bit]) << bit;
    return hash;
  }
};

// Of a pixel. Every engine has its own hashes for more pipes.
inline constexpr XorHash kTwoPipeHash = {{X(3) | Y(3)}};
inline constexpr XorHash kFourPipeHash = {{X(4) | Y(3), X(3) | Y(4)}};

// Of a position counted in cells: the areas that lie in one bank.
constexpr XorHash BankHash(uint32_t banks) {
  switch (banks) {
    case 2: return {{X(0) | Y(0)}};
    case 4: return {{X(0) | Y(1), X(1) | Y(0)}};
    case 8: return {{X(0) | Y(2), X(1) | Y(1) | Y(2), X(2) | Y(0)}};
    case 16: return {{X(0) | Y(3), X(1) | Y(2) | Y(3), X(2) | Y(1), X(3) | Y(0)}};
    default: return {};
  }
}

// The steps by which pipes and banks move on from one slice to the next.
constexpr uint32_t PipeRotation(uint32_t pipes) { return pipes < 4 ? 1 : pipes / 2 - 1; }
constexpr uint32_t BankRotation(uint32_t banks) { return banks / 2 - 1; }
// The step by which the banks move on from one part of a split micro tile to the next.
constexpr uint32_t SplitRotation(uint32_t banks) { return banks / 2 + 1; }

// An address is, from its low end: the byte in a chunk, the pipe, the chunk in a bank's run, the bank, and the rest.
struct Channels {
  uint32_t chunkBytes = 0;
  uint32_t pipes = 1;
  uint32_t chunksPerBank = 1;
  uint32_t banks = 1;

  constexpr uint32_t PipePosition() const { return Log2(chunkBytes); }
  constexpr uint32_t BankPosition() const { return PipePosition() + Log2(pipes) + Log2(chunksPerBank); }

  // `offset` counts the bytes of one bank of one pipe.
  constexpr uint64_t AddressOf(uint64_t offset, BankPipe channel) const {
    const uint64_t withPipe = InsertField(offset, PipePosition(), Log2(pipes), channel.pipe);
    return InsertField(withPipe, BankPosition(), Log2(banks), channel.bank);
  }
  constexpr uint64_t OffsetOf(uint64_t address) const {
    return RemoveField(RemoveField(address, BankPosition(), Log2(banks)), PipePosition(), Log2(pipes));
  }
  constexpr BankPipe ChannelOf(uint64_t address) const {
    return {.bank = Field(address, BankPosition(), Log2(banks)), .pipe = Field(address, PipePosition(), Log2(pipes))};
  }
};

// Sets the `unknown` bits of the point so that it lies in the wanted bank and pipe.
template <typename ChannelAt>
Result SolveForChannel(const ChannelAt& channelAt, BankPipe wanted, uint64_t unknown, Coord& at) {
  const auto hash = [&](uint64_t point) {
    const BankPipe channel = channelAt(Coord{PointX(point), PointY(point), at.slice, at.sample});
    return PackPoint(channel.pipe, channel.bank);
  };
  const auto point = SolveXor(hash, PackPoint(wanted.pipe, wanted.bank), PackPoint(at.x, at.y), unknown);
  if (!point) return Result::InvalidParameters;
  at.x = PointX(*point);
  at.y = PointY(*point);
  return Result::Ok;
}

}  // namespace zyl::plotrix
