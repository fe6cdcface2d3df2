// Everything needed to write the body of a GPU program. A body is one function for all generations, in any file of
// this folder or below; its parameter tells its stage.
//
//   void Darken(const Pixel& p) { p.Write(p.Sample(0, p.Coord()) * p.Const(0)); }
//   ZYL_PROGRAM(Darken, ShaderId::Darken);
//
//   void Transpose(const Thread& t) { t.Img(0).Store(t.Position().yx(), t.Tex(0).Load(t.Position())); }
//
//   void SumTiles(const Group& g) {
//     uint32_t sum = 0;  // shared by the group
//     g.ForEachThread([&](const Thread& t) { sum += t.Tex(0).LoadUint(t.Position()).x; });
//     g.Buf(0).Store(g.id.y * g.Groups().x + g.id.x, sum);
//   }
//
// Work that is the same for the whole launch goes into a function that returns the body:
//
//   auto Convert(const Launch& launch) {
//     const Matrix3x4 matrix = launch.Const<Matrix3x4>(0);
//     return [=](const Pixel& p) { p.Write(Join(matrix * p.Sample(0, p.Coord()).xyz(), 1)); };
//   }
//   ZYL_PROGRAM(Convert, ShaderId::ConvertA, IdRange{ShaderId::ConvertB, ShaderId::ConvertF});
//
// Rows and groups run in parallel. A texture shows its plane as it was before the launch, even if the launch writes it.
#pragma once

#include "shaders/programs/vocabulary/registry.h"
#include "shaders/shader_id.h"
