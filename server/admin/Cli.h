#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keno::tournament {
class TournamentService;
}

namespace keno::admin {

/// The keno-server command line: serve (default), tournament create|list|close, seed-demo.
int Main(const std::vector<std::string>& args);

/// Writes a small round PNG icon of the given colour (0xRRGGBB).
bool WriteIcon(const std::string& path, unsigned rgb);

/// Creates the three demo tournaments (free, with a fee, nearly ending), running from `now`, and
/// writes their icons into `iconsDir` (skipped when empty). A demo whose title an open
/// tournament already has is not made again. Returns each new id with its title.
std::vector<std::pair<int64_t, std::string>> SeedDemoTournaments(tournament::TournamentService& svc,
                                                                 const std::string& iconsDir, int64_t now);

}  // namespace keno::admin
