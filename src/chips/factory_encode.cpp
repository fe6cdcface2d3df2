// The factory's parsers for the extension channel.

#include "chips/chip_factory.h"
#include "encode/encr/encr_parser.h"
#include "encode/enhancement/tolm_parser.h"
#include "encode/frontend/parsers/asw_parser.h"
#include "encode/frontend/parsers/h264_parser.h"
#include "encode/frontend/parsers/hevc_parser.h"
#include "encode/frontend/parsers/loader_parser.h"
#include "encode/frontend/parsers/zorn_hevc_parser.h"
#include "encode/frontend/parsers/zorn_parser.h"
#include "encode/jpeg/jpeg_encode_parser.h"
#include "encode/queue/encode_queue_parser.h"
#include "runtime/memory.h"
#include "zyl/encode_queue.h"
#include "zyl/encoder_channel.h"
#include "zyl/encr_ring.h"
#include "zyl/enhancement_jobs.h"
#include "zyl/lanth_encode.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl {

Owned<FunctionParser> ChipFactory::CreateFunctionParser(uint32_t code) const {
  switch (code) {
    case encoder_channel::kLoaderCode: return Make<LoaderFunctionParser>();
    case encoder_channel::kHevcCode: return Make<SARNHEVCFunctionParser>();
    case encoder_channel::kH264Code: return Make<SARNH264FunctionParser>();
    case lanth_encode::kParserCode: return Make<ZORNFunctionParser>();
    case encoder_channel::kBlockMapCode: return Make<SARNASWFunctionParser>();
    case jpeg_encode::kParserCode: return Make<JPEGENCFunctionParser>();
    case encode_queue::kParserCode: return Make<ENCQUEUEFunctionParser>();
    case enhancement_jobs::kParserCode: return Make<TOLMFunctionParser>();
    case encr::kParserCode: return Make<ENCRFunctionParser>();
    case zorn_hevc::kParserCode: return Make<ZornHEVCFunctionParser>();
    default: return nullptr;
  }
}

}  // namespace zyl
