#pragma once
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace keno::store {

/// The store for scale: PostgreSQL through libpq, a fixed pool of connections. Several server
/// instances may share one database; row locks on the tournament keep entry limits and the
/// change sequence exact across them.
std::unique_ptr<Store> OpenPgStore(const std::string& url, int poolSize);

}  // namespace keno::store
