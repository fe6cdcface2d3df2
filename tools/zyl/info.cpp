// zyl info: what the driver offers on a chip.

#include <CLI/CLI.hpp>

#include <iomanip>
#include <iostream>
#include <sstream>

#include "tools/zyl/names.h"
#include "tools/zyl/session.h"
#include "tools/zyl/stages.h"
#include "tools/zyl/verbs.h"

namespace zyl::tool {
namespace {

struct InfoOptions : SessionOptions {
  bool list = false;
};

// std::left stays set on the stream while a setw holds for the next item alone, so the loop sets
// its widths again on every row. The last column is left unpadded, which keeps blanks off the
// line's end.
void ListChips(std::ostream& out) {
  out << std::left << std::setw(10) << "CHIP" << std::setw(11) << "VARIANT"
      << "GENERATION\n";
  for (const sim::Chip& chip : sim::Chips())
    out << std::setw(10) << IdOf(chip) << std::setw(11) << chip.name << GenerationOf(chip) << "\n";
}

void DescribeChip(const sim::Chip& chip, std::ostream& out) {
  out << "Chip " << IdOf(chip) << " (" << chip.name << "), generation " << GenerationOf(chip) << "\n\nEngines\n";
  for (EngineType engine : chip.engines)
    if (engine != EngineType::None) out << "  " << NameOf(engine) << "\n";  // an empty slot
}

void DescribeDecoders(sim::Host& host, std::ostream& out) {
  out << "\nDecoder profiles\n";
  for (const Guid& profile : host.DecoderProfiles()) {
    // Each format brings its own leading space, so the names are parted without a test for the
    // first. A profile without formats leaves the string empty, which turns the width to 0 and
    // spares its line the padding.
    std::string formats;
    for (sim::Format format : host.DecoderFormats(profile)) formats += " " + std::string(sim::NameOf(format));
    out << "  " << TextOf(profile) << "  " << std::left << std::setw(formats.empty() ? 0 : 38) << NameOfProfile(profile)
        << formats << "\n";
  }
}

void DescribeProcessor(sim::Host& host, std::ostream& out) {
  out << "\nVideo processor formats\n";
  for (const sim::ProcessorFormat& format : host.ProcessorFormats()) {
    const char* use = format.input && format.output ? "input, output" : format.input ? "input" : "output";
    out << "  " << std::left << std::setw(30) << format.name << use << "\n";
  }
}

void DescribeStages(const sim::Chip& chip, std::ostream& out) {
  out << "\nPicture stages of zyl process\n";
  // A stage of this table carries its own test of the chip family, so one added there shows up
  // here by itself. Gamma, frame-rate and stabilise are asked of functions of their own and
  // printed after the loop, at the same column width.
  for (const Stage& stage : Stages()) {
    out << "  --" << std::left << std::setw(16) << stage.option << (stage.runsOn(chip.family) ? "yes" : "no") << "\n";
  }
  out << "  --" << std::left << std::setw(16) << "gamma" << (AppliesGamma(chip.family) ? "yes" : "no") << "\n";
  // Whether the family converts at all is tested first, so the kind of converter is asked only
  // where there is one.
  const char* converter = !ConvertsFrameRate(chip.family)               ? "no"
                          : ConvertsFrameRateByGlobalModel(chip.family) ? "yes (global-model converter)"
                                                                        : "yes (full-search converter)";
  out << "  --" << std::left << std::setw(16) << "frame-rate" << converter << "\n";
  std::string stabiliser = "no";
  if (Stabilises(chip.family)) {
    stabiliser = "yes, version " + std::to_string(StabiliserVersion(chip.family));
    if (WarpsByKernel(chip.family))
      stabiliser += " (warp by pixel programs, or by kernels with EnableComputeShaders=1)";
  }
  out << "  --" << std::left << std::setw(16) << "stabilise" << stabiliser << "\n";
}

void RunInfo(const InfoOptions& options) {
  // The list is answered before a Session is made, so --list needs none and leaves the session's
  // options unused.
  if (options.list) return ListChips(std::cout);

  Session session(options);
  std::ostringstream text;  // nothing is printed unless the device also stops cleanly
  DescribeChip(session.GetChip(), text);
  DescribeDecoders(session.GetHost(), text);
  DescribeProcessor(session.GetHost(), text);
  DescribeStages(session.GetChip(), text);
  session.Finish();
  std::cout << text.str();
}

}  // namespace

void AddInfoVerb(CLI::App& app) {
  // The flag is bound to a field of these options, and the callback runs after this function has
  // returned, so they must outlive the call. The callback's copy of the pointer keeps them alive
  // as long as the verb holds it.
  const auto pOptions = std::make_shared<InfoOptions>();
  CLI::App& verb = *app.add_subcommand("info", "Shows what the driver offers on a chip");
  pOptions->AddTo(verb);
  verb.add_flag("--list", pOptions->list, "Lists the chips instead");
  verb.footer(
      "Examples:\n"
      "  zyl info --list\n"
      "  zyl info --chip 143:40\n"
      "  zyl info --chip 130:80 --set VForceKESTOH265=0");
  verb.callback([pOptions] { RunInfo(*pOptions); });
}

}  // namespace zyl::tool
