/*
 * Runs one config subcommand against the configured store and returns a process exit code. The
 * argument shape and the key are checked before the store is opened, so a malformed command never
 * touches it. The result is 0 on success, 1 when unset finds no such key, and 2 for bad usage, a
 * bad key or an exception.
 */
#include "server/backend/ConfigCli.h"

#include <ctime>
#include <iostream>

#include "server/backend/Backend.h"

namespace keno::backend {

int ConfigCommand(const ServerConfig& config, const std::vector<std::string>& args) {
    auto usage = [] {
        std::cerr << "usage: keno-server config set KEY VALUE | config list | config unset KEY\n";
        return 2;
    };
    if (args.empty()) return usage();
    const std::string& cmd = args[0];
    if (!((cmd == "set" && args.size() == 3) || (cmd == "list" && args.size() == 1) ||
          (cmd == "unset" && args.size() == 2)))
        return usage();
    // For list there is just one argument, so the key check is skipped.
    if (args.size() >= 2 && !ValidConfigKey(args[1])) {
        std::cerr << "keno-server: a key is 1-128 characters of A-Z a-z 0-9 . _ -\n";
        return 2;
    }
    try {
        store::StoreOptions so;
        so.url = config.db;
        so.sqliteSynchronous = config.sqliteSynchronous;
        so.poolSize = 1;
        auto st = store::OpenStore(so);
        if (cmd == "set") {
            SetConfig(*st, args[1], args[2], static_cast<int64_t>(std::time(nullptr)));
            // Echoes the typed form, as list prints it, rather than the raw argument.
            std::cout << args[1] << " = " << TypedConfigValue(args[2]).dump() << "\n";
        } else if (cmd == "unset") {
            if (!UnsetConfig(*st, args[1])) {
                std::cerr << "keno-server: " << args[1] << " is not set\n";
                return 1;
            }
        } else {
            for (auto& [k, v] : ListConfig(*st)) std::cout << k << " = " << TypedConfigValue(v).dump() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "keno-server: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace keno::backend
