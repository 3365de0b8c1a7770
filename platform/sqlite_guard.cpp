/*
 * Limits how long statements on a connection may run and checks a database's layout before it is
 * queried. SQLite's progress handler counts ticks in a StepBudget, and its trace hook resets the
 * count when a statement starts and frees it when the connection closes. check_tables runs queries
 * of its own, so calling limit_statement_steps first puts those under the limit too.
 */
#include "platform/sqlite_guard.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

namespace morvanta::platform {

namespace {

// How often the handler looks, in virtual-machine steps.
constexpr int kCheckInterval = 10'000;

// Ticks of the progress handler since the running statement began.
struct StepBudget {
    std::int64_t ticks = 0;
};

int over_budget(void* budget) {
    auto* steps = static_cast<StepBudget*>(budget);
    // A non-zero return makes SQLite interrupt the statement. The limit is 20,000,000 / 10,000 =
    // 2000 ticks, so tick 2001 stops it.
    return ++steps->ticks > kMaxStatementSteps / kCheckInterval ? 1 : 0;
}

// Each statement gets the whole budget; the budget goes with its connection, and a connection
// that stays open past its close (unfinalised statements) keeps no handler pointing at it.
int on_trace(unsigned event, void* budget, void* subject, void*) {
    auto* steps = static_cast<StepBudget*>(budget);
    if (event == SQLITE_TRACE_STMT) {
        steps->ticks = 0;
    } else if (event == SQLITE_TRACE_CLOSE) {
        auto* handle = static_cast<sqlite3*>(subject);
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        delete steps;
    }
    return 0;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void limit_statement_steps(SQLite::Database& db) {
    // The connection owns the budget from here on: on_trace deletes it at the close event, so
    // nothing else may free it.
    auto* budget = new StepBudget;
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, &on_trace, budget);
    sqlite3_progress_handler(db.getHandle(), kCheckInterval, &over_budget, budget);
}

void check_tables(SQLite::Database& db, std::span<const ExpectedTable> tables) {
    for (const ExpectedTable& table : tables) {
        SQLite::Statement kind(db, "SELECT type, sql FROM sqlite_master"
                                   " WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE");
        kind.bind(1, table.name);
        if (!kind.executeStep()) {
            throw std::runtime_error(std::string("no such table: ") + table.name);
        }
        const std::string type = kind.getColumn(0).getString();
        // sqlite_master lists virtual tables under type 'table' as well; only the stored CREATE
        // text tells them apart.
        if (type != "table" || lower(kind.getColumn(1).getString()).starts_with("create virtual")) {
            throw std::runtime_error(std::string(table.name) + " is a " +
                                     (type == "table" ? "virtual table" : type) + ", not a table");
        }
        std::set<std::string> present;
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, table.name);
        while (info.executeStep()) {
            present.insert(lower(info.getColumn(0).getString()));
        }
        for (const char* column : table.columns) {
            // Both sides are lowered, so case does not matter, and extra columns are accepted.
            if (!present.contains(lower(column))) {
                throw std::runtime_error(std::string("no such column: ") + table.name + "." +
                                         column);
            }
        }
    }
}

} // namespace morvanta::platform
