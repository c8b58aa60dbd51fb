#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace keno::store {

/// The embedded store: one SQLite file in WAL mode. Writes go through a single connection, one
/// transaction at a time (BEGIN IMMEDIATE), so a write never has to be retried; reads use a small
/// pool of their own connections and see a consistent snapshot. A log that has grown past
/// `logRestartPages` pages is started over, the writers held back for the moment it takes.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const std::string& synchronous, int readers,
                                       int64_t logRestartPages);

}  // namespace keno::store
