#pragma once
// The SQL bridge, plug-in "sql": the page loads a SQLite database by its URL text and then runs
// statements on it with positional values.
//
//   plugin:sql|load    {db}                 -> db (the handle is the URL text itself)
//   plugin:sql|execute {db, query, values}  -> {rowsAffected, lastInsertId}
//   plugin:sql|select  {db, query, values}  -> [{column: value, ...}, ...]
//   plugin:sql|close   {db?}                -> true (no db: every loaded database)
//
// A program registers migrations under an exact URL text; the first load of that text takes
// them out of the registry and runs them. Every operation runs on the worker pool, several at
// once, over a pool of connections kept under the URL text until it is closed.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/plugins/sql/connection_pool.h"
#include "host/plugins/sql/migration.h"

namespace host::sql {

class SqlPlugin final : public Plugin {
 public:
  static constexpr size_t kMaxConnections = 8;

  SqlPlugin();
  // Before the application is built. A second list for the same text replaces the first.
  SqlPlugin& add_migrations(std::string url, std::vector<Migration> migrations);

  std::string name() const override { return "sql"; }
  bool handle(AppHandle& app, Invocation& call, Responder reply) override;

  // The state the worker tasks share; it outlives the plug-in while a task still runs.
  struct Shared {
    std::mutex load_mutex;  // held for a whole load, migration run included
    std::map<std::string, std::vector<Migration>> registry;  // under load_mutex
    std::mutex pools_mutex;
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools;  // under pools_mutex
  };

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace host::sql
