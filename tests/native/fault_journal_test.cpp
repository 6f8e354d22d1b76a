// A journal file that is not an SQLite database, under the whole program: the page's load fails
// with the database layer's text, and the file keeps every byte.
#include <stdlib.h>

#include "program_harness.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string repeated(const std::string& piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(FaultJournal, AFileThatIsNotADatabaseFailsTheLoadAndIsKept) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // the whole text, or a prefix of it when it ends with "("
  };
  // The right magic, then nonsense where the page size and the pages should be.
  std::string damaged = std::string("SQLite format 3\0", 16) + repeated("\xff\x13\x00garbage", 8192);
  const Case cases[] = {
      {"plain text", repeated("dear diary, today was fine\n", 6000),
       "error returned from database: (code: 26) file is not a database"},
      {"damaged database", damaged, "error returned from database: (code: "},
  };
  unsetenv("QUELTO_DB_URL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path journal = home.app_config() / "moods.db";
    write_text(journal, c.bytes);
    auto app = start_program();
    const std::string error =
        error_text(call(*app, "plugin:sql|load", R"({"db":"sqlite:moods.db"})"));
    if (c.error.ends_with("(code: ")) {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(file_text(journal), c.bytes);
    // The program still answers.
    EXPECT_EQ(ok_text(call(*app, "get_db_url")), "\"sqlite:moods.db\"");
    app.reset();
    EXPECT_EQ(file_text(journal), c.bytes);
  }
}

}  // namespace
