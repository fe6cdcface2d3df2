// The verbs of the command, one to a file. Each adds itself as a subcommand, and throws when it fails.
#pragma once

namespace CLI {
class App;
}

namespace zyl::tool {

void AddInfoVerb(CLI::App& app);
void AddProcessVerb(CLI::App& app);
void AddDecodeVerb(CLI::App& app);
void AddEncodeVerb(CLI::App& app);

}  // namespace zyl::tool
