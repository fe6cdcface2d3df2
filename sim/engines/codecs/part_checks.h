// Where the real headers travel with the data, a wrong message would not show in the picture. So each field of the
// message is compared with what a parser finds in those headers.
#pragma once

#include "sim/engines/decode_job.h"
#include "sim/engines/header_parser.h"

namespace zyl::sim {

// Each throws an EngineFault that names the first field that differs.
void CheckHevcMessage(const DecodeJob& job, const ParsedPicture& parsed);
void CheckVp9Message(const DecodeJob& job, const ParsedPicture& parsed);
void CheckAv1Message(const DecodeJob& job, const ParsedPicture& parsed);
void CheckMpeg4Message(const DecodeJob& job, const ParsedPicture& parsed);

}  // namespace zyl::sim
