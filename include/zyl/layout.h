// Static checks that pin a boundary record to the layout the other side expects.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZYL_SIZE(Record, bytes) static_assert(sizeof(Record) == (bytes))
#define ZYL_OFFSET(Record, field, bytes) static_assert(offsetof(Record, field) == (bytes))
