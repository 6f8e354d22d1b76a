#include "host/plugins/sql/sql_plugin.h"

#include "host/core_plugins.h"
#include "host/plugins/sql/database_path.h"
#include "host/plugins/sql/migrator.h"
#include "host/plugins/sql/statement_runner.h"
#include "host/worker_pool.h"

namespace host::sql {
namespace {

using Shared = SqlPlugin::Shared;

std::shared_ptr<ConnectionPool> find_pool(Shared& shared, const std::string& db) {
  std::lock_guard lock(shared.pools_mutex);
  auto it = shared.pools.find(db);
  return it == shared.pools.end() ? nullptr : it->second;
}

std::string not_loaded(const std::string& db) { return "database " + db + " not loaded"; }

CallResult load(Shared& shared, const std::expected<std::filesystem::path, std::string>& config_dir,
                const std::string& url) {
  std::lock_guard lock(shared.load_mutex);
  // Loaded before: the pool stands and its migrations, if any, have run.
  if (find_pool(shared, url)) return json::string(url);
  auto file = database_path(url, config_dir);
  if (!file) return std::unexpected(file.error());
  auto pool = ConnectionPool::open(*file, SqlPlugin::kMaxConnections);
  if (!pool) return std::unexpected(pool.error());
  // Taken out whatever the run's outcome, so a failed list is not tried again in this run.
  if (auto entry = shared.registry.extract(url)) {
    auto lease = (*pool)->acquire();
    if (!lease) return std::unexpected(lease.error());
    if (auto ok = run_migrations(lease->get(), entry.mapped()); !ok)
      return std::unexpected(ok.error());
  }
  std::lock_guard pools_lock(shared.pools_mutex);
  shared.pools[url] = std::move(*pool);
  return json::string(url);
}

// The statement call's arguments: the database's pool, the query and its values.
struct StatementArgs {
  std::shared_ptr<ConnectionPool> pool;
  std::string query;
  json::array values;
};

std::expected<StatementArgs, std::string> statement_args(Shared& shared, const Invocation& call) {
  auto db = string_arg(call, "db");
  if (!db) return std::unexpected(db.error());
  auto query = string_arg(call, "query");
  if (!query) return std::unexpected(query.error());
  json::array values;
  if (const json::value* v = call.args.if_contains("values"); v && !v->is_null()) {
    if (!v->is_array()) return std::unexpected(invalid_args(call, "values", "expected an array"));
    values = v->get_array();
  }
  auto pool = find_pool(shared, *db);
  if (!pool) return std::unexpected(not_loaded(*db));
  return StatementArgs{std::move(pool), std::move(*query), std::move(values)};
}

CallResult run_execute(const StatementArgs& args) {
  auto lease = args.pool->acquire();
  if (!lease) return std::unexpected(lease.error());
  auto result = execute(lease->get(), args.query, args.values);
  if (!result) return std::unexpected(result.error());
  return json::object{{"rowsAffected", result->rows_affected},
                      {"lastInsertId", result->last_insert_id}};
}

CallResult run_select(const StatementArgs& args) {
  auto lease = args.pool->acquire();
  if (!lease) return std::unexpected(lease.error());
  auto rows = select(lease->get(), args.query, args.values);
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

CallResult close(Shared& shared, const std::optional<std::string>& db) {
  // Connections still leased by a running statement close when it ends; the others close here,
  // outside the lock.
  std::map<std::string, std::shared_ptr<ConnectionPool>> closing;
  {
    std::lock_guard lock(shared.pools_mutex);
    if (!db) {
      closing.swap(shared.pools);
    } else if (auto node = shared.pools.extract(*db)) {
      closing.insert(std::move(node));
    } else {
      return std::unexpected(not_loaded(*db));
    }
  }
  return true;
}

}  // namespace

SqlPlugin::SqlPlugin() : shared_(std::make_shared<Shared>()) {}

SqlPlugin& SqlPlugin::add_migrations(std::string url, std::vector<Migration> migrations) {
  std::lock_guard lock(shared_->load_mutex);
  shared_->registry[std::move(url)] = std::move(migrations);
  return *this;
}

bool SqlPlugin::handle(AppHandle& app, Invocation& call, Responder reply) {
  const std::string_view command = call.plugin_command();
  auto shared = shared_;
  if (command == "load") {
    auto db = string_arg(call, "db");
    if (!db) return reply.reject(db.error()), true;
    // The task holds no application handle: the application must not end on a worker thread.
    app.workers().post([shared, config_dir = app.path().app_config_dir(), url = std::move(*db),
                        reply] { reply.settle(load(*shared, config_dir, url)); });
    return true;
  }
  if (command == "execute" || command == "select") {
    auto args = statement_args(*shared, call);
    if (!args) return reply.reject(args.error()), true;
    const bool is_select = command == "select";
    app.workers().post([args = std::move(*args), is_select, reply]() mutable {
      // The pool reference goes before the answer, so a close that follows it closes the file.
      CallResult result;
      {
        StatementArgs held = std::move(args);
        result = is_select ? run_select(held) : run_execute(held);
      }
      reply.settle(std::move(result));
    });
    return true;
  }
  if (command == "close") {
    std::optional<std::string> db;
    if (const json::value* v = call.args.if_contains("db"); v && !v->is_null()) {
      if (!v->is_string()) return reply.reject(invalid_args(call, "db", "expected a string")), true;
      db = std::string(v->get_string());
    }
    // Closing the last connection checkpoints the log, so it runs off the main thread too.
    app.workers().post([shared, db = std::move(db), reply] { reply.settle(close(*shared, db)); });
    return true;
  }
  return false;
}

}  // namespace host::sql
