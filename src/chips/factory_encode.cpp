// The factory's parsers for the extension channel.

#include <algorithm>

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

namespace {

// Turns a function code into the parser that serves it. MakeParser gives every parser class a
// maker of one common signature, so the constexpr table can pair each code with a plain function
// pointer. FindParser searches that table for both public methods: one builds the parser it finds,
// the other only reports whether there is one.
template <typename Parser>
Owned<FunctionParser> MakeParser() {
  return Make<Parser>();
}

// Holds a maker and not a parser, so the table costs no construction and each request gets a
// parser of its own.
struct ParserRow {
  uint32_t code;
  Owned<FunctionParser> (*make)();
};

// The search takes the first row whose code matches, so codes must be distinct; otherwise the
// order of the rows does not matter.
constexpr ParserRow kParsers[] = {
    {encoder_channel::kLoaderCode, &MakeParser<LoaderFunctionParser>},
    {encoder_channel::kHevcCode, &MakeParser<SARNHEVCFunctionParser>},
    {encoder_channel::kH264Code, &MakeParser<SARNH264FunctionParser>},
    {lanth_encode::kParserCode, &MakeParser<ZORNFunctionParser>},
    {encoder_channel::kBlockMapCode, &MakeParser<SARNASWFunctionParser>},
    {jpeg_encode::kParserCode, &MakeParser<JPEGENCFunctionParser>},
    {encode_queue::kParserCode, &MakeParser<ENCQUEUEFunctionParser>},
    {enhancement_jobs::kParserCode, &MakeParser<TOLMFunctionParser>},
    {encr::kParserCode, &MakeParser<ENCRFunctionParser>},
    {zorn_hevc::kParserCode, &MakeParser<ZornHEVCFunctionParser>},
};

// The pointer returned is into the static table, so it stays valid and must not be freed. An
// unlisted code gives null.
const ParserRow* FindParser(uint32_t code) {
  const auto row = std::ranges::find(kParsers, code, &ParserRow::code);
  return row == std::end(kParsers) ? nullptr : row;
}

}  // namespace

// An unlisted code yields an empty owner, not an error, so the caller has to test the result.
Owned<FunctionParser> ChipFactory::CreateFunctionParser(uint32_t code) const {
  const ParserRow* pRow = FindParser(code);
  return pRow ? pRow->make() : nullptr;
}

// Shares the lookup with CreateFunctionParser, so the two agree on which codes are served, and it
// builds no parser to find out.
bool ChipFactory::ServesFunctionCode(uint32_t code) const { return FindParser(code) != nullptr; }

}  // namespace zyl
