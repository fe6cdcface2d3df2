// What the border detector's three passes are given. Each value lies at the start of its register.
#pragma once

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

// The passes that gather the statistics of each row, or of each column, of the luma.
struct BorderScanConstants {
  Uint4 reserved;
  Uint4 size;  // of the picture the pass walks: its width (rounded up to 16 for the columns) and height
  Float4 texel;
  Uint4 span;  // how many pixels make one row's statistics, or one column's
};
ZYL_OFFSET(BorderScanConstants, span, 48);

// The pass that classifies the rows, or the columns, from their statistics.
struct BorderClassConstants {
  Uint4 reserved0[2];
  Uint4 length;         // of the statistics: the rows, or the columns rounded up to 16
  Int4 darkMean;        // the brightest mean of a border line
  Int4 darkVariance;    // its largest variance
  Int4 edgeStep;        // how much brighter than the border the first line of content must be, on the mean
  Int4 detailVariance;  // or on the variance
};
ZYL_OFFSET(BorderClassConstants, darkMean, 48);
ZYL_OFFSET(BorderClassConstants, detailVariance, 96);

// A line's class byte: where the content begins, seen from the nearer edge of the picture.
namespace border_class {
inline constexpr uint8_t kContentHere = 1;    // the line itself is content, next to the picture's edge
inline constexpr uint8_t kContentNext = 2;    // the next line inward is the first of the content
inline constexpr uint8_t kContentSecond = 4;  // the line after that, past one line of transition
}  // namespace border_class

}  // namespace zyl
