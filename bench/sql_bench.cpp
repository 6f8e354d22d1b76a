// Journal speed through the real bridge: a journal of ten years (3,650 days, every tenth day
// with three rows), the latest-per-day read and the log-today write as the page sends them.
// Prints the median and the 95th percentile of each; the target is a p95 under 5 ms.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/base/json.h"
#include "main/program.h"
#include "temp_home.h"
#include "test_app.h"

namespace fs = std::filesystem;
namespace json = host::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUrl = "sqlite:moods.db";
// Numbers each day's rows newest created_at first and keeps only number 1, so each local_date
// gives one row; a seeded tenth day with rows at 09:15, 13:15 and 17:15 answers only the 17:15
// one.
constexpr const char* kLatestPerDay =
    "SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, "
    "created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM "
    "mood_entries) WHERE rn = 1 ORDER BY local_date DESC";
// $1 is today's key; newest first with LIMIT 1 answers at most one id, the row the log-today write
// updates.
constexpr const char* kTodaysLatestId =
    "SELECT id FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1";
constexpr const char* kSetMood = "UPDATE mood_entries SET mood = $1 WHERE id = $2";
constexpr const char* kInsert = "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)";

// Formats a day as a four-digit year, then a two-digit month and day joined by dashes, the form
// the seeded local_date and created_at values use.
std::string day_key(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd(day);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return out;
}

// Writes straight to the database file in one transaction: days 3,650 down to 1 before today, so
// today has no rows yet; 365 of them have three rows, 4,380 rows in all.
void seed(const fs::path& file, std::chrono::sys_days today) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Waits up to ten seconds rather than failing if the program's own connection holds a lock on
  // the file.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO mood_entries (mood, created_at, note, local_date) "
                     "VALUES (?1, ?2, ?3, ?4)",
                     -1, &stmt, nullptr);
  for (int d = 3650; d >= 1; --d) {
    const std::string key = day_key(today - std::chrono::days(d));
    const int rows = d % 10 == 0 ? 3 : 1;
    for (int r = 0; r < rows; ++r) {
      char created[32];
      // Rows of one day are created at hours 9, 13 and 17 (9 + r * 4), which gives the
      // latest-per-day read a newest row to choose.
      std::snprintf(created, sizeof created, "%sT%02d:15:00.000Z", key.c_str(), 9 + r * 4);
      // Moods run 1 to 5; every third day carries a note, the rest a null note.
      sqlite3_bind_int(stmt, 1, 1 + (d + r) % 5);
      sqlite3_bind_text(stmt, 2, created, -1, SQLITE_TRANSIENT);
      if (d % 3 == 0) {
        sqlite3_bind_text(stmt, 3, "a short note about the day", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(stmt, 3);
      }
      sqlite3_bind_text(stmt, 4, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      // Resetting lets the one prepared statement be bound and stepped again for the next row.
      sqlite3_reset(stmt);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct Stats {
  double median_ms, p95_ms;
};

// Sorts its own copy; with 300 runs the median is element 150 and the p95 element 285, clamped to
// the last element.
Stats stats(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// Any answer without an "ok" member ends the benchmark with status 1; otherwise answers that
// member.
json::value ok_or_die(const std::string& text) {
  json::value v = json::parse(text);
  if (!v.as_object().contains("ok")) {
    std::fprintf(stderr, "bench: call failed: %s\n", text.c_str());
    std::exit(1);
  }
  return std::move(v.as_object()["ok"]);
}

}  // namespace

int main() {
  const testing_support::TempHome home;
  unsetenv("QUELTO_DB_URL");
  int status = 0;
  {
    testing_support::RunningApp app(
        [](auto backend) { return zizo::build_program({.backend = std::move(backend)}); });
    auto call = [&](const std::string& cmd, const json::object& args) {
      return ok_or_die(app.call("main", app.request(cmd, json::serialize(args))));
    };
    call("plugin:sql|load", {{"db", kUrl}});
    // Today is the current UTC day; seeding and every write key off it.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    seed(home.app_config() / "moods.db", today);
    const std::string today_key = day_key(today);

    constexpr int kWarmUp = 20, kRuns = 300;
    std::vector<double> reads, writes;
    size_t rows = 0;
    // Reads run before any write, so each of them sees only the seeded days.
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const auto start = Clock::now();
      rows = call("plugin:sql|select",
                  {{"db", kUrl}, {"query", kLatestPerDay}, {"values", json::array{}}})
                 .as_array()
                 .size();
      const std::chrono::duration<double, std::milli> took = Clock::now() - start;
      if (i >= kWarmUp) reads.push_back(took.count());
    }
    // The first write finds no row for today and inserts one; every later write finds it and
    // updates its mood, so today keeps a single row.
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const auto start = Clock::now();
      // Log today: today's latest row takes the new mood, or a row for today is inserted.
      const int mood = 1 + i % 5;
      json::value found =
          call("plugin:sql|select",
               {{"db", kUrl}, {"query", kTodaysLatestId}, {"values", json::array{today_key}}});
      if (!found.as_array().empty()) {
        call("plugin:sql|execute", {{"db", kUrl},
                                    {"query", kSetMood},
                                    {"values", json::array{mood, found.as_array()[0].at("id")}}});
      } else {
        call("plugin:sql|execute",
             {{"db", kUrl}, {"query", kInsert}, {"values", json::array{mood, today_key}}});
      }
      // Each write's time covers both bridge calls, the select and the execute.
      const std::chrono::duration<double, std::milli> took = Clock::now() - start;
      if (i >= kWarmUp) writes.push_back(took.count());
    }
    const Stats r = stats(reads), w = stats(writes);
    std::printf("journal: %zu days read per refresh\n", rows);
    std::printf("latest-per-day read: median %.3f ms, p95 %.3f ms (%d runs)\n", r.median_ms,
                r.p95_ms, kRuns);
    std::printf("log-today write:     median %.3f ms, p95 %.3f ms (%d runs)\n", w.median_ms,
                w.p95_ms, kRuns);
    // Either p95 at or above 5 ms makes the run fail with status 1, after both results are
    // printed.
    if (r.p95_ms >= 5 || w.p95_ms >= 5) {
      std::printf("target missed: p95 must stay under 5 ms\n");
      status = 1;
    }
    call("plugin:sql|close", {});
  }
  return status;
}
