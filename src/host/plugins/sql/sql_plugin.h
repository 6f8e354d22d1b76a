#pragma once
// The SQL bridge, plug-in "sql": the page loads a SQLite database by its URL text and then runs
// statements on it with positional values.
//
//   plugin:sql|load    {db}                 -> db (the handle is the URL text itself)
//   plugin:sql|execute {db, query, values}  -> {rowsAffected, lastInsertId}
//   plugin:sql|select  {db, query, values}  -> [{column: value, ...}, ...]
//                      {…, rowFormat: "arrays"} -> [[value, ...], ...]  (every column, in order)
//   plugin:sql|close   {db?}                -> true (no db: every loaded database)
//
// A program registers migrations under an exact URL text; the first load of that text takes
// them out of the registry and runs them. A load of such a URL that fails also writes one line
// to standard error, naming the file and the reason. Statements run on the connection threads of
// the database's pool (ConnectionPool), loads and closes on one thread of the bridge's own, so no
// number of blocked tasks elsewhere in the program holds back the journal. At the end of the run
// shutdown() closes every connection, which leaves each database whole in its main file.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/app/app.h"
#include "host/app/command_plugin.h"
#include "host/plugins/sql/connection_pool.h"
#include "host/plugins/sql/migration.h"
#include "host/plugins/sql/sql_limits.h"

namespace host::sql {

class SqlPlugin final : public CommandPlugin<SqlPlugin> {
 public:
  static constexpr size_t kMaxConnections = 8;

  explicit SqlPlugin(SqlLimits limits = {});
  ~SqlPlugin() override;
  // Before the application is built. A second list for the same text replaces the first. The
  // program's own URL may name an absolute path; a URL that only the page names may not.
  SqlPlugin& add_migrations(std::string url, std::vector<Migration> migrations);

  std::string name() const override { return "sql"; }
  void shutdown() override;

  struct Shared;

 private:
  friend CommandPlugin;
  void load_command(AppHandle& app, Invocation& call, Responder& reply);
  void execute_command(AppHandle& app, Invocation& call, Responder& reply);
  void select_command(AppHandle& app, Invocation& call, Responder& reply);
  void close_command(AppHandle& app, Invocation& call, Responder& reply);
  void statement(Invocation& call, Responder& reply, bool is_select);

  static constexpr Command kCommands[] = {
      {"load", &SqlPlugin::load_command},
      {"execute", &SqlPlugin::execute_command},
      {"select", &SqlPlugin::select_command},
      {"close", &SqlPlugin::close_command},
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace host::sql
