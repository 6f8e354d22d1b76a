#include "host/plugins/sql/sql_plugin.h"

#include <functional>
#include <iostream>
#include <mutex>

#include "host/plugins/sql/database_path.h"
#include "host/plugins/sql/migrator.h"
#include "host/plugins/sql/statement_runner.h"
#include "host/run/serial_thread.h"

namespace host::sql {

struct SqlPlugin::Shared {
  explicit Shared(SqlLimits l) : limits(l) {}
  const SqlLimits limits;
  std::mutex load_mutex;  // held for a whole load, migration run included
  std::map<std::string, std::vector<Migration>> registry;  // under load_mutex
  std::set<std::string> program_urls;                      // under load_mutex
  std::mutex pools_mutex;
  std::map<std::string, std::shared_ptr<ConnectionPool>> pools;  // under pools_mutex
  bool ended = false;                                            // under pools_mutex
  SerialThread control;                                          // loads and closes
};

namespace {

using Shared = SqlPlugin::Shared;

constexpr const char* kEnding = "the application is ending";

std::shared_ptr<ConnectionPool> find_pool(Shared& shared, const std::string& db) {
  std::lock_guard lock(shared.pools_mutex);
  auto it = shared.pools.find(db);
  return it == shared.pools.end() ? nullptr : it->second;
}

std::string not_loaded(const std::string& db) { return "database " + db + " not loaded"; }

// The page runs on without the database and says why only in its console: a user who started
// the program from a terminal learns it there.
// `file` is empty when the URL names none; the error then names the URL.
void report_unopened(const std::string& file, const std::string& error) {
  std::cerr << "failed to open the database" + (file.empty() ? "" : " " + file) + ": " + error +
                   "\n"
            << std::flush;
}

CallResult load(Shared& shared, const std::expected<std::filesystem::path, std::string>& config_dir,
                const std::string& url) {
  std::lock_guard lock(shared.load_mutex);
  // Loaded before: the pool stands and its migrations, if any, have run.
  if (find_pool(shared, url)) return json::string(url);
  const bool program_named = shared.program_urls.contains(url);
  auto file = database_path(url, config_dir, program_named);
  if (!file) {
    if (program_named) report_unopened("", file.error());
    return std::unexpected(file.error());
  }
  // Taken out whatever the run's outcome, so a failed list is not tried again in this run.
  auto migrate = [&](sqlite3* db) -> std::expected<void, std::string> {
    if (auto entry = shared.registry.extract(url)) return run_migrations(db, entry.mapped());
    return {};
  };
  auto opened = ConnectionPool::open(*file, SqlPlugin::kMaxConnections, shared.limits, migrate);
  if (!opened) {
    if (program_named) report_unopened(file->string(), opened.error());
    return std::unexpected(opened.error());
  }
  std::shared_ptr<ConnectionPool> pool = std::move(*opened);
  std::lock_guard pools_lock(shared.pools_mutex);
  if (shared.ended) return std::unexpected(kEnding);  // the pool closes as it goes
  shared.pools[url] = std::move(pool);
  return json::string(url);
}

// The statement call's arguments: the database's pool, the query and its values.
struct StatementArgs {
  std::shared_ptr<ConnectionPool> pool;
  std::string query;
  json::array values;
  RowFormat format = RowFormat::objects;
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
  RowFormat format = RowFormat::objects;
  if (const json::value* v = call.args.if_contains("rowFormat"); v && !v->is_null()) {
    if (v->is_string() && v->get_string() == "arrays") {
      format = RowFormat::arrays;
    } else if (!v->is_string() || v->get_string() != "objects") {
      return std::unexpected(invalid_args(call, "rowFormat", "expected \"objects\" or \"arrays\""));
    }
  }
  auto pool = find_pool(shared, *db);
  if (!pool) return std::unexpected(not_loaded(*db));
  return StatementArgs{std::move(pool), std::move(*query), std::move(values), format};
}

// A select answers with the JSON text of its rows as it was written; an execute with its counts.
void run_statement(sqlite3* db, bool is_select, const std::string& query, const json::array& values,
                   RowFormat format, const SqlLimits& limits, const Responder& reply) {
  if (is_select) {
    auto rows = select(db, query, values, limits, format);
    if (!rows) return reply.reject(rows.error());
    return reply.resolve_json(std::move(*rows));
  }
  auto result = execute(db, query, values, limits);
  if (!result) return reply.reject(result.error());
  reply.resolve(json::object{{"rowsAffected", result->rows_affected},
                             {"lastInsertId", result->last_insert_id}});
}

CallResult close(Shared& shared, const std::optional<std::string>& db) {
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
  // Statements already sent finish first; closing the last connection checkpoints the log.
  for (auto& [url, pool] : closing) pool->close();
  return true;
}

}  // namespace

SqlPlugin::SqlPlugin(SqlLimits limits) : shared_(std::make_shared<Shared>(limits)) {}

SqlPlugin::~SqlPlugin() { shutdown(); }

SqlPlugin& SqlPlugin::add_migrations(std::string url, std::vector<Migration> migrations) {
  std::lock_guard lock(shared_->load_mutex);
  shared_->program_urls.insert(url);
  shared_->registry[std::move(url)] = std::move(migrations);
  return *this;
}

void SqlPlugin::load_command(AppHandle& app, Invocation& call, Responder& reply) {
  auto shared = shared_;
  auto db = string_arg(call, "db");
  if (!db) return reply.reject(db.error());
  // The task holds no application handle: the application must not end on that thread.
  const bool posted =
      shared->control.post([shared, config_dir = app.path().app_config_dir(), url = std::move(*db),
                            reply] { reply.settle(load(*shared, config_dir, url)); });
  if (!posted) reply.reject(kEnding);
}

void SqlPlugin::execute_command(AppHandle&, Invocation& call, Responder& reply) {
  statement(call, reply, false);
}

void SqlPlugin::select_command(AppHandle&, Invocation& call, Responder& reply) {
  statement(call, reply, true);
}

void SqlPlugin::statement(Invocation& call, Responder& reply, bool is_select) {
  auto shared = shared_;
  auto args = statement_args(*shared, call);
  if (!args) return reply.reject(args.error());
  const SqlLimits& limits = shared->limits;
  args->pool->submit(ConnectionPool::Job{
      .run =
          [query = std::move(args->query), values = std::move(args->values), format = args->format,
           is_select, limits, reply](sqlite3* db) {
            run_statement(db, is_select, query, values, format, limits, reply);
          },
      .fail = [reply](std::string error) { reply.reject(std::move(error)); },
  });
}

void SqlPlugin::close_command(AppHandle&, Invocation& call, Responder& reply) {
  auto shared = shared_;
  std::optional<std::string> db;
  if (const json::value* v = call.args.if_contains("db"); v && !v->is_null()) {
    if (!v->is_string()) return reply.reject(invalid_args(call, "db", "expected a string"));
    db = std::string(v->get_string());
  }
  // Closing waits for the statements already sent, so it runs off the main thread too.
  const bool posted = shared->control.post(
      [shared, db = std::move(db), reply] { reply.settle(close(*shared, db)); });
  if (!posted) reply.reject(kEnding);
}

void SqlPlugin::shutdown() {
  Shared& shared = *shared_;
  shared.control.stop();
  std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
  {
    std::lock_guard lock(shared.pools_mutex);
    shared.ended = true;
    pools.swap(shared.pools);
  }
  const auto deadline = ConnectionPool::Clock::now() + shared.limits.close_grace;
  for (auto& [url, pool] : pools) pool->close(deadline);
}

}  // namespace host::sql
