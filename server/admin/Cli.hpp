#pragma once
#include <string>
#include <vector>

namespace keno::admin {

/** The keno-server command line: serve (default), tournament create|list|close, seed-demo. */
int Main(const std::vector<std::string>& args);

/** Writes a small round PNG icon of the given colour (0xRRGGBB). */
bool WriteIcon(const std::string& path, unsigned rgb);

}  // namespace keno::admin
