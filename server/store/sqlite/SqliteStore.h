#pragma once
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace keno::store {

/// The embedded store: one SQLite file in WAL mode. Writes go through a single connection, one
/// transaction at a time (BEGIN IMMEDIATE), so a write never has to be retried; reads use a small
/// pool of their own connections and see a consistent snapshot.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const std::string& synchronous, int readers);

}  // namespace keno::store
