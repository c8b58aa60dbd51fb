#include "server/store/Store.h"
#include "server/store/postgres/PgStore.h"
#include "server/store/sqlite/SqliteStore.h"

namespace keno::store {

std::unique_ptr<Store> OpenStore(const StoreOptions& o) {
    if (o.url.rfind("postgresql://", 0) == 0 || o.url.rfind("postgres://", 0) == 0)
        return OpenPgStore(o.url, o.poolSize);
    return OpenSqliteStore(o.url, o.sqliteSynchronous, o.poolSize, o.sqliteLogRestartPages);
}

}  // namespace keno::store
