// One statement alone on a journal file given by path: warm (the first runs discarded), on the
// system's SQLite, every row stepped and its columns read. Prints the median of the runs. The
// statement is the journal's earlier latest-per-day read unless one is given (without values).
//
//   statement_bench <journal.db> [runs] [statement]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kLatestPerDay =
    "SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, "
    "created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM "
    "mood_entries) WHERE rn = 1 ORDER BY local_date DESC";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: statement_bench <journal.db> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
  const char* statement = argc > 3 ? argv[3] : kLatestPerDay;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "statement_bench: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  std::vector<double> ms;
  long rows = 0;
  for (int i = 0; i < 5 + runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "statement_bench: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
      ++rows;
    }
    sqlite3_finalize(stmt);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i >= 5) ms.push_back(took.count());
  }
  sqlite3_close(db);
  std::sort(ms.begin(), ms.end());
  std::printf("statement: median %.3f ms (%d runs, %ld rows)\n", ms[ms.size() / 2], runs, rows);
  return 0;
}
