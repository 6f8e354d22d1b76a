#pragma once
// For the SQL bridge's tests: a temporary home (HOME and the XDG directories), an application
// with only the sql plug-in on the headless backend, page-style calls, and direct reads of a
// database file that bypass the bridge.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/plugins/sql/sql_plugin.h"
#include "temp_home.h"
#include "test_app.h"

namespace sql_testing {

namespace fs = std::filesystem;
namespace json = host::json;

using TempHome = testing_support::TempHome;

struct NoPageFiles final : host::PageFiles {
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

using Registry = std::map<std::string, std::vector<host::sql::Migration>>;

// A running application whose only program plug-in is "sql", with `registry` registered.
class SqlApp {
 public:
  explicit SqlApp(Registry registry, host::sql::SqlLimits limits = {})
      : app_([registry, limits](std::unique_ptr<host::HeadlessBackend> backend) {
          auto sql = std::make_unique<host::sql::SqlPlugin>(limits);
          for (const auto& [url, list] : registry) sql->add_migrations(url, list);
          host::AppBuilder builder;
          builder.plugin(std::move(sql));
          host::AppContext context;
          context.product_name = "Quelto Zizo Rerired";
          context.identifier = "com.tamsel.app";
          context.windows.push_back(host::WindowConfig{});
          context.page_files = std::make_shared<NoPageFiles>();
          auto app = std::move(builder).build(std::move(context), std::move(backend));
          if (!app) throw std::runtime_error(app.error());
          return std::move(*app);
        }) {}

  // Closes every database first, so the files are free once the application is gone.
  ~SqlApp() { call("plugin:sql|close", {}); }

  // A page call; the answer as {"ok": …} or {"error": …}.
  json::object call(const std::string& cmd, const json::object& args) {
    std::string text = app_.call("main", app_.request(cmd, json::serialize(args)));
    json::value v = json::parse(text);
    return v.as_object();
  }
  json::object load(const std::string& url) { return call("plugin:sql|load", {{"db", url}}); }
  json::object execute(const std::string& db, const std::string& query, json::array values = {}) {
    return call("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", values}});
  }
  json::object select(const std::string& db, const std::string& query, json::array values = {}) {
    return call("plugin:sql|select", {{"db", db}, {"query", query}, {"values", values}});
  }
  testing_support::RunningApp& running() { return app_; }

 private:
  testing_support::RunningApp app_;
};

inline std::string error_of(const json::object& answer) {
  const json::value* e = answer.if_contains("error");
  return e && e->is_string() ? std::string(e->as_string()) : std::string("<no error>");
}

// Rows of `sql` on the file, read without the bridge; every value as text ("NULL" for null).
inline std::vector<std::vector<std::string>> query_file(const fs::path& file,
                                                        const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(stmt, c)))
                           : "NULL");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Runs a script on the file without the bridge (to prepare a journal from "earlier").
inline void exec_file(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sql_testing
