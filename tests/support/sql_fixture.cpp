// Building and observing SQLite files in tests.
#include "support/sql_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "bridge/exports.h"
#include "platform/libModra_x64.h"

namespace vlm::testing {

namespace fs = std::filesystem;

// No keys or constraints are declared, so a test may insert partial, duplicate or dangling rows.
const char* const kSettingsSchema = R"sql(
CREATE TABLE t_Vendor(id INTEGER, VendorName TEXT);
CREATE TABLE t_Lighting(id INTEGER, LightingName TEXT, LightVendorID INTEGER);
CREATE TABLE t_WhitePoint(LightingID INTEGER, MediaID INTEGER, WhitePointx REAL, WhitePointy REAL);
CREATE TABLE t_Printer(id INTEGER, PrinterName TEXT, PrinterVendorID INTEGER);
CREATE TABLE t_Printer_Plugin(id INTEGER, PrinterID INTEGER, PrinterDestinationID INTEGER,
                              OfficialPluginID INTEGER);
CREATE TABLE t_Media(id INTEGER, Thickness INTEGER, MediaVendorID INTEGER);
CREATE TABLE v_app_SupportedMedia(PrinterID INTEGER, OsID INTEGER, MediaID INTEGER, MediaName TEXT,
                                  MediaVendorID TEXT, SimulateBlackInk TEXT,
                                  OfficialPluginID INTEGER);
CREATE TABLE t_AlternativeMedia(PrinterID INTEGER, MediaID INTEGER, AlternativeMediaID INTEGER);
CREATE TABLE t_PrinterMediaRequirement(PrinterID INTEGER, MediaID INTEGER, OsID INTEGER,
                                       Type TEXT, Value TEXT);
CREATE TABLE t_ICCProfile(PrinterID INTEGER, MediaID INTEGER, OsID INTEGER, AdditionalInfo TEXT,
                          RenderingIntent INTEGER);
CREATE TABLE v_app_LocalizedMediaName(MediaID INTEGER, LanguageName TEXT, LocaleName TEXT,
                                      LocalizedString TEXT);
CREATE TABLE v_app_LocalizedICCProfile(MediaID INTEGER, PrinterID INTEGER, OsID INTEGER,
                                       LocaleName TEXT, LocalizedString TEXT);
CREATE TABLE v_app_OfficialMediaID(MediaID INTEGER, PrinterID INTEGER, OsID INTEGER,
                                   OfficialMediaID TEXT, OfficialPluginID INTEGER);
CREATE TABLE t_PropertyList(OsID INTEGER, Key TEXT, Value TEXT);
)sql";

const char* const kPluginSchema =
    "CREATE TABLE t_OfficialMediaID(OsID INTEGER, PrinterID INTEGER, OfficialPluginID INTEGER);\n";

// The statements run outside a transaction unless sql opens one, so when a later one fails, the
// file stays behind with the work of those before it.
bool buildDatabase(const std::string& path, const std::string& sql) {
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  // An old database left in place would keep its tables, and the CREATE TABLE statements would
  // fail on them.
  fs::remove(path, ignored);
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot create " << path << ": " << sqlite3_errmsg(database);
    // SQLite usually hands out a handle even when opening fails. It has to be closed too, but only
    // after its error message was read.
    sqlite3_close(database);
    return false;
  }
  char* message = nullptr;
  const int status = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message);
  if (status != SQLITE_OK) ADD_FAILURE() << "SQL failed for " << path << ": " << message;
  sqlite3_free(message);
  sqlite3_close(database);
  return status == SQLITE_OK;
}

namespace {

// Called by sqlite3_exec once per result row, with context pointing at the ExecResult being
// filled. For SELECT 1 AS a, NULL AS b it leaves the columns a and b and one row holding "1" and
// "". A query without rows never gets here, so its columns stay empty.
int collectRow(void* context, int count, char** values, char** names) {
  auto* result = static_cast<ExecResult*>(context);
  // Only the first row finds this empty; with several statements in one text, the names of the
  // first one that returned rows stay.
  if (result->columns.empty()) {
    for (int i = 0; i < count; ++i)
      result->columns.emplace_back(names[i] ? names[i] : "");
  }
  std::vector<std::string> row;
  for (int i = 0; i < count; ++i)
    row.emplace_back(values[i] ? values[i] : "");
  result->rows.push_back(std::move(row));
  // Anything but 0 would make sqlite3_exec stop with SQLITE_ABORT.
  return 0;
}

}  // namespace

// A failed open does not throw: the message is kept and each later exec returns it as its error.
ExecConnection::ExecConnection(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // Copied before the close, as the text belongs to the connection. The handle is null only when
    // SQLite could not allocate it.
    openError_ = database_ ? sqlite3_errmsg(database_) : "cannot open";
    sqlite3_close(database_);
    // Null marks the failed open for exec, and makes the close in the destructor a no-op.
    database_ = nullptr;
  }
}

ExecConnection::~ExecConnection() {
  sqlite3_close(database_);
}

ExecResult ExecConnection::exec(const std::string& sql) {
  ExecResult result;
  if (database_ == nullptr) {
    result.error = openError_;
    return result;
  }
  char* message = nullptr;
  // Rows collected before an error stay in the result, so a caller has to look at error and not
  // only at rows.
  if (sqlite3_exec(database_, sql.c_str(), collectRow, &result, &message) != SQLITE_OK) {
    result.error = message ? message : "failed";
  }
  sqlite3_free(message);
  return result;
}

// The temporary connection closes at the end of this statement, so no descriptor on the file is
// left when the caller gets the result.
ExecResult execReadOnly(const std::string& path, const std::string& sql) {
  return ExecConnection(path).exec(sql);
}

std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int openDescriptors(const std::string& path) {
  std::error_code error;
  // The links under /proc/self/fd hold resolved absolute paths, so the given path is resolved the
  // same way before comparing. A missing file counts as 0.
  const fs::path target = fs::canonical(path, error);
  if (error) return 0;
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const fs::path link = fs::read_symlink(entry.path(), linkError);
    // Sockets and pipes have link texts such as "socket:[123]", which match no file path; a link
    // that cannot be read is skipped.
    if (!linkError && link == target) ++count;
  }
  return count;
}

std::string pluginsFolderOf(const TempDataRoot& root) {
  return root.path() + "/ProgramData/Orvane/VelMora/plugins";
}

std::string installSettings(const TempDataRoot& root,
                            const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string plugins = pluginsFolderOf(root);
  const std::string folder = plugins + "/db";
  fs::create_directories(folder);
  for (const auto& [name, sql] : files)
    buildDatabase(folder + "/" + name, sql);
  // Setup takes no arguments, so the path is set before it runs, and the databases are in place by
  // then.
  Mdr_SetRegistryPath(plugins.c_str());
  ::Setup();
  return folder;
}

}  // namespace vlm::testing
