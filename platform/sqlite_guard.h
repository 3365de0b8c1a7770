// Reading a database file that anyone could have written: its tables are checked before a query
// names them, and a statement that runs away (a recursive view, a huge join) is stopped.
#pragma once

#include <span>
#include <vector>

namespace SQLite {
class Database;
}

namespace morvanta::platform {

// What a query reads of one table.
struct ExpectedTable {
    const char* name;
    std::vector<const char*> columns;
};

// Far beyond what listing or finding among thousands of profiles takes.
inline constexpr int kMaxStatementSteps = 20'000'000;

// Every statement of `db` that runs past kMaxStatementSteps virtual-machine steps fails as
// interrupted (SQLite::Exception "interrupted"). Once per connection: it takes its trace hook.
void limit_statement_steps(SQLite::Database& db);

// Throws std::runtime_error unless each table exists as an ordinary table (not a view or a
// virtual table) with at least those columns. Names match as SQL matches them, without case.
void check_tables(SQLite::Database& db, std::span<const ExpectedTable> tables);

} // namespace morvanta::platform
