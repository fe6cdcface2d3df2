// The pipe configurations of engine 10. Each tile mode names one, which fixes its pipe count and hashes.
#pragma once

#include <cstdint>

#include "plotrix/tiled/channels.h"

namespace zyl::plotrix {

// Metadata is ordered in cells of 32 x 32 pixels.
inline constexpr uint32_t kMetaCellSide = 32;

struct PipeConfig {
  uint32_t number;  // the register's code plus one
  uint32_t pipes;
  XorHash pipeHash;
  // Tells the metadata elements of one pipe apart, in a cell or, with more bits than one cell needs, in a few.
  uint32_t metaBits;
  XorHash metaHash;
};

inline constexpr PipeConfig kPipeConfigs[] = {
    {1, 2, kTwoPipeHash, 3, {{X(4) | Y(3), X(4) | Y(4), X(4)}}},
    {5, 4, kFourPipeHash, 2, {{X(4) | Y(4), X(4)}}},
    {6, 4, {{X(3) | X(4) | Y(3), X(4) | Y(4)}}, 2, {{X(4) | Y(3), X(4)}}},
    {7, 4, {{X(3) | X(4) | Y(3), X(4) | Y(5)}}, 2, {{X(4) | Y(3), X(4) | Y(4)}}},
    {8, 4, {{X(3) | X(5) | Y(3), X(5) | Y(5)}}, 3, {{X(4) | Y(3), X(4) | Y(4), X(4)}}},
    {9, 8, {{X(4) | X(5) | Y(3), X(3) | Y(5)}}, 1, {{X(4)}}},  // uses only half of its pipes
    {10, 8, {{X(4) | X(5) | Y(3), X(3) | Y(4), X(4) | Y(5)}}, 1, {{X(3)}}},
    {11, 8, {{X(4) | X(5) | Y(3), X(3) | Y(4), X(5) | Y(5)}}, 2, {{X(4) | Y(4), X(4)}}},
    {12, 8, {{X(3) | X(4) | Y(3), X(5) | Y(4), X(4) | Y(5)}}, 1, {{X(3)}}},
    {13, 8, {{X(3) | X(4) | Y(3), X(4) | Y(4), X(5) | Y(5)}}, 2, {{X(4) | Y(3), X(4)}}},
    {14, 8, {{X(3) | X(4) | Y(3), X(4) | Y(6), X(5) | Y(5)}}, 2, {{X(4) | Y(3), X(4) | Y(4)}}},
    {15, 8, {{X(3) | X(5) | Y(3), X(6) | Y(5), X(5) | Y(6)}}, 3, {{X(4) | Y(3), X(4) | Y(4), X(4)}}},
    {17, 16, {{X(4) | Y(3), X(3) | Y(4), X(5) | Y(6), X(6) | Y(5)}}, 2, {{X(4) | Y(4), X(4)}}},
    {18, 16, {{X(3) | X(4) | Y(3), X(4) | Y(4), X(5) | Y(6), X(6) | Y(5)}}, 2, {{X(4) | Y(3), X(4)}}},
};

constexpr const PipeConfig* FindPipeConfig(uint32_t number) {
  for (const PipeConfig& config : kPipeConfigs) {
    if (config.number == number) return &config;
  }
  return nullptr;
}

}  // namespace zyl::plotrix
