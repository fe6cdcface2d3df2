// What the auxiliary motion-estimation pass is given: the sizes of the pyramid level that it makes and of the finer
// level that it reduces. Each value lies at the start of its register.
#pragma once

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

struct PyramidReduceConstants {
  Uint4 output;  // width, a multiple of 16, and height; the rows follow one another without padding
  Uint4 source;  // width and height of the finer level
};
ZYL_OFFSET(PyramidReduceConstants, source, 16);

}  // namespace zyl
