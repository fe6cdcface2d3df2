// The factory's parsers for the extension channel.

#include "chips/chip_factory.h"
#include "encode/frontend/parsers/loader_parser.h"
#include "encode/jpeg/jpeg_encode_parser.h"
#include "runtime/memory.h"
#include "zyl/encoder_channel.h"

namespace zyl {

Owned<FunctionParser> ChipFactory::CreateFunctionParser(uint32_t code) const {
  switch (code) {
    case encoder_channel::kLoaderCode: return Make<LoaderFunctionParser>();
    case jpeg_encode::kParserCode: return Make<JPEGENCFunctionParser>();
    default: return nullptr;
  }
}

}  // namespace zyl
