// keno-server: the game's web service and its operator commands.
#include <string>
#include <vector>

#include "server/admin/Cli.h"

int main(int argc, char** argv) { return keno::admin::Main(std::vector<std::string>(argv + 1, argv + argc)); }
