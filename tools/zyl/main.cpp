// The zyl command: runs the driver on a simulated machine.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "tools/zyl/interruption.h"
#include "tools/zyl/verbs.h"

int main(int argc, char** argv) {
  // Parsing also runs the chosen verb through its callback, so the watch must stand before the
  // parse.
  zyl::tool::WatchForInterruption();
  CLI::App app("Runs the Zyl video driver on a simulated GPU.", "zyl");
  app.require_subcommand(1);
  app.footer("Every verb has a --help of its own, with examples.");
  zyl::tool::AddInfoVerb(app);
  zyl::tool::AddProcessVerb(app);
  zyl::tool::AddDecodeVerb(app);
  zyl::tool::AddEncodeVerb(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& request) {
    // A request for help arrives as an exception too. CLI::Success derives from std::exception, so
    // this handler must come first, or --help would be reported as a failure.
    return app.exit(request);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zyl: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
