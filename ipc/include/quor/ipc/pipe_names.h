#pragma once

#include <string_view>

// The bare names of the two pipes the tray talks to; the pipe client turns a
// name into its socket path.

namespace quor::system_tray::shared {

// The agent's pipe.
constexpr std::string_view agentPipeName() {
    return "e0c10619-60c9-5414-a4e8-5d9e19d4dedc";
}

// The ZR companion's pipe.
constexpr std::string_view zrPipeName() {
    return "acdfb0c3-9176-504d-8116-544eabf9e165";
}

}  // namespace quor::system_tray::shared
