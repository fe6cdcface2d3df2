// The factory's parsers for the extension channel.

#include "chips/chip_factory.h"
#include "encode/jpeg/jpeg_encode_parser.h"
#include "runtime/memory.h"

namespace zyl {

Owned<FunctionParser> ChipFactory::CreateFunctionParser(uint32_t code) const {
  if (code == jpeg_encode::kParserCode) return Make<JPEGENCFunctionParser>();
  return nullptr;
}

}  // namespace zyl
