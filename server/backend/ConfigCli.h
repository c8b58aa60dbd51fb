#pragma once
#include <string>
#include <vector>

#include "server/Config.h"

namespace keno::backend {

/// `keno-server config set KEY VALUE | list | unset KEY`; `args` starts after "config".
int ConfigCommand(const ServerConfig& config, const std::vector<std::string>& args);

}  // namespace keno::backend
