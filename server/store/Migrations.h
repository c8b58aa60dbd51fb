#pragma once
#include <string>
#include <vector>

namespace keno::store {

/// One schema step. `sql` may hold several statements and the placeholder {{ID}}; a statement
/// that starts with {{POSTGRES}} is run on PostgreSQL only.
struct Migration {
    int version;
    const char* name;
    const char* sql;
};

/// All migrations in version order, built from the .sql files of store/migrations.
const std::vector<Migration>& Migrations();

/// Replaces {{ID}} by the store's auto-increment primary key type.
std::string RenderMigration(const std::string& sql, const std::string& idType);

/// Splits a migration into single statements on ';' at line ends (no ';' inside literals).
std::vector<std::string> SplitStatements(const std::string& sql);

}  // namespace keno::store
