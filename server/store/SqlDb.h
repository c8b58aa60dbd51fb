#pragma once
// The small SQL seam under both stores: a statement with bound parameters in, text cells out.
// Statements are written once with PostgreSQL-style numbered parameters ($1, $2, ...); the
// SQLite side maps them to its identical ?1, ?2 form. Values never enter the SQL text.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace keno::store {

using Param = std::variant<int64_t, double, std::string>;

/// Rows of text cells; numbers are written without locale (shortest round-trip form).
struct Result {
    size_t columns = 0;
    std::vector<std::string> cells;
    std::vector<char> nulls;

    size_t Rows() const { return columns ? cells.size() / columns : 0; }
    bool Null(size_t r, size_t c) const { return nulls[r * columns + c] != 0; }
    const std::string& Text(size_t r, size_t c) const { return cells[r * columns + c]; }
    int64_t Int(size_t r, size_t c) const;
    double Real(size_t r, size_t c) const;
};

/// One connection. `sql` must be a string with static storage: it keys the statement cache.
class Db {
public:
    virtual ~Db() = default;
    virtual Result Query(const char* sql, const std::vector<Param>& params) = 0;
    /// Runs a statement whose reply the caller does not need. A store may send it later, with
    /// the transaction's next statement or its commit; a failure then shows there.
    virtual void Send(const char* sql, const std::vector<Param>& params) { Query(sql, params); }
    /// Runs the transaction's last statement: a store may send the commit with it, so that both
    /// take one round trip. Nothing may follow it in the transaction.
    virtual Result Finish(const char* sql, const std::vector<Param>& params) { return Query(sql, params); }
    /// Runs parameterless statements (schema, BEGIN, COMMIT).
    virtual void Exec(const std::string& sql) = 0;
    /// Whether statements may modify rows inside a WITH clause (PostgreSQL).
    virtual bool WritableCte() const { return false; }
    /// Whether SELECT ... FOR UPDATE exists (SQLite's single writer needs no row locks).
    virtual bool RowLocks() const { return false; }
};

/// Locale-free number text.
std::string NumberText(double v);
std::string NumberText(int64_t v);
/// A PostgreSQL text[] literal, to send as one bound parameter: every element quoted, with its
/// quotes and backslashes escaped.
std::string TextArray(const std::vector<std::string>& items);

class Tx;
/// The transaction methods, implemented once in portable SQL over a Db.
std::unique_ptr<Tx> MakeSqlTx(Db& db);

/// Applies the migrations not yet recorded in schema_migrations; returns the schema version.
int ApplyMigrations(Db& db, const std::string& idType, const std::string& begin, const std::string& lockStatement,
                    bool postgres);

}  // namespace keno::store
