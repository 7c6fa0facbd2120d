// SQLite files for tests: build one from SQL text, read it back as sqlite3_exec does, observe it
// from outside (bytes, open descriptors); a minimal catalogue schema and a plug-ins folder set
// up with settings files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/temp_root.h"

struct sqlite3;

namespace vlm::testing {

// Every table and view name the core's statements read, as plain tables with the columns the
// core reads. A test fills them with INSERTs after this text.
extern const char* const kSettingsSchema;
// The media plug-in database's one table.
extern const char* const kPluginSchema;

// Creates (or replaces) the file at path as a database built by running sql. Adds a test
// failure with SQLite's message and returns false when that fails.
bool buildDatabase(const std::string& path, const std::string& sql);

// What sqlite3_exec with a row callback collects from a read-only connection: column names
// from the first row, NULL as empty text; error holds SQLite's message on failure.
struct ExecResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string error;
};
ExecResult execReadOnly(const std::string& path, const std::string& sql);

// The same on one read-only connection kept open for many statements.
class ExecConnection {
 public:
  explicit ExecConnection(const std::string& path);
  ~ExecConnection();
  ExecConnection(const ExecConnection&) = delete;
  ExecConnection& operator=(const ExecConnection&) = delete;
  ExecResult exec(const std::string& sql);

 private:
  ::sqlite3* database_ = nullptr;
  std::string openError_;
};

// The file's bytes; empty when it cannot be read.
std::string fileBytes(const std::string& path);
// How many of this process's file descriptors refer to the file (through /proc/self/fd): an
// open SQLite connection holds one.
int openDescriptors(const std::string& path);

// The plug-ins folder of the data root: R/ProgramData/Orvane/VelMora/plugins.
std::string pluginsFolderOf(const TempDataRoot& root);
// Builds each (file name, SQL) in the plug-ins folder's "db" folder (an empty SQL text makes an
// empty file), makes the plug-ins folder the registry path and runs Setup, so
// settingsDatabaseList names the files. Returns the "db" folder.
std::string installSettings(const TempDataRoot& root,
                            const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace vlm::testing
