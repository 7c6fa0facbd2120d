// Read-only access to the SQLite catalogue databases: the connection set of one command, the
// fixed statements with their integer arguments, rows as text keyed by column name, and the
// typed lookups that other subsystems share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvane {

// A failed statement: code is always kCode, what() is SQLite's message for the failure (for
// example "no such table: t_Vendor"); statement() is the statement text with its arguments
// filled in.
class exception : public std::exception {
 public:
  static constexpr int32_t kCode = static_cast<int32_t>(0x80000000u);

  exception(std::string message, std::string statement);
  const char* what() const noexcept override { return message_.c_str(); }
  int32_t code() const noexcept { return kCode; }
  const std::string& statement() const noexcept { return statement_; }

 private:
  std::string message_;
  std::string statement_;
};

}  // namespace orvane

namespace vlm {

// The complete set of statements the core runs. Each has a fixed template whose only
// conversions are %d, filled with signed 32-bit integers, so no outside text enters SQL.
enum class Statement {
  Vendors,
  Lightings,
  WhitePoints,
  Printers,
  PrinterPlugins,
  PropertyList,
  SupportedMedia,
  AlternativeMedia,
  Requirements,
  LocalizedMediaNames,
  LocalizedProfileDescriptions,
  IccProfile,
  MediaThickness,
  PrinterVendor,
  MediaVendor,
  OfficialMediaId,
  PluginOfficialMedia,
};
inline constexpr size_t kStatementCount = static_cast<size_t>(Statement::PluginOfficialMedia) + 1;

// The template text of a statement, exactly as it is run (blank runs included).
const char* statementTemplate(Statement statement);
// How many %d arguments the template takes.
size_t statementArgumentCount(Statement statement);
// The template with its arguments filled in by the printf rules. Throws std::invalid_argument
// when the number of arguments does not match the template.
std::string formatStatement(Statement statement, std::span<const int32_t> arguments);
inline std::string formatStatement(Statement statement, std::initializer_list<int32_t> arguments) {
  return formatStatement(statement, std::span<const int32_t>(arguments.begin(), arguments.size()));
}

// C conversions of a column text: readInt follows atoi (leading blanks, optional sign, digits
// up to the first other character, 0 without digits), readReal follows atof. So a missing
// column, a NULL and an empty text read as 0 and 0.0.
int32_t readInt(const std::string& text);
double readReal(const std::string& text);

// What one statement yields on one connection. Column names come from the first row
// delivered (a statement without rows has none); NULL names and values are empty texts; rows
// keep the order SQLite delivers them in.
struct RawResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// One row as a map from column name to value text. When two columns share a name, the later
// one's value wins; a column the row lacks reads as the empty text. Rows of one result share
// their column names.
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<std::string> values);

  // True when the row has no column at all (no statement yielded a row).
  bool empty() const noexcept { return values_.empty(); }
  bool has(std::string_view column) const noexcept;
  // The value text; the empty text when the row lacks the column.
  const std::string& text(std::string_view column) const noexcept;
  int32_t integer(std::string_view column) const { return readInt(text(column)); }
  double real(std::string_view column) const { return readReal(text(column)); }

 private:
  // Index of the last column of that name, or values_.size() when there is none.
  size_t find(std::string_view column) const noexcept;

  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<std::string> values_;
};

// The rows of a result, each column name mapped to the value at the same position.
std::vector<Row> toRows(RawResult result);

// The print application (plug-in number) of a catalogue row: its own "OfficialPluginID" when
// the text is not empty, otherwise the printer vendor's: vendor 1 uses plug-in 1, every other
// vendor (and a printer the catalogue does not know, vendor 0) plug-in 2.
int32_t officialPluginOf(const Row& row, int32_t printerVendorId);

// One open connection with the statements prepared on it during the current command.
struct Connection {
  sqlite3* handle = nullptr;
  std::array<sqlite3_stmt*, kStatementCount> prepared{};
  bool transactionTried = false;
};

// Runs one statement on one connection and collects its rows as text. Throws orvane::exception
// (code 0x80000000, SQLite's message) when SQLite reports a failure, and std::invalid_argument
// when the number of arguments does not match the template.
RawResult executeStatement(Connection& connection, Statement statement,
                           std::span<const int32_t> arguments);
inline RawResult executeStatement(Connection& connection, Statement statement,
                                  std::initializer_list<int32_t> arguments) {
  return executeStatement(connection, statement,
                          std::span<const int32_t>(arguments.begin(), arguments.size()));
}

// One row of a statement being stepped, read in place: texts as sqlite3_column_text gives them
// (cut at a zero byte, NULL as the empty text), valid until the next row.
class StatementRow {
 public:
  explicit StatementRow(sqlite3_stmt* statement) : statement_(statement) {}
  int columnCount() const noexcept;
  const char* columnName(int column) const noexcept;  // never null
  std::string_view text(int column) const noexcept;
  int64_t integer(int column) const noexcept;

 private:
  sqlite3_stmt* statement_;
};

// Runs a statement of a command's own that reads many keys at once, with its one text
// parameter (?1) bound, and hands visit each row in SQLite's order. The statement is prepared
// for this run only and reads inside the connection's transaction. Throws orvane::exception
// with SQLite's message (and sql as the statement) when SQLite reports a failure.
void visitRows(Connection& connection, const char* sql, std::string_view parameter,
               const std::function<void(const StatementRow&)>& visit);

// Runs a PRAGMA that sets one of the connection's own options (no rows, nothing read); a
// failure leaves the option as it was.
void setConnectionPragma(Connection& connection, const char* pragma) noexcept;

struct PrinterEntry {
  int32_t id = 0;
  int32_t vendorId = 0;
  std::string name;
};

// One command's open connections, in the order of the paths they were opened from. Owned by
// the command handler; the destructor closes whatever is still open, so a statement error that
// leaves the handler by exception closes the connections too. Not copyable; one thread.
class MediaDatabase {
 public:
  MediaDatabase() = default;
  MediaDatabase(const MediaDatabase&) = delete;
  MediaDatabase& operator=(const MediaDatabase&) = delete;
  ~MediaDatabase();

  // Opens every path read-only, in order. All or nothing: when one open fails, every
  // connection is closed and the result is false. An empty list opens nothing and gives true.
  bool open(const std::vector<std::string>& paths);
  // open with settingsDatabaseList(); an empty list (before Setup) counts as a failed open,
  // since the first-connection lookups would have no core file to read.
  bool openSettings();
  // Finalizes every prepared statement, ends each connection's read transaction and closes
  // every connection; the set is empty afterwards.
  void close() noexcept;

  size_t connectionCount() const noexcept { return connections_.size(); }
  Connection& connection(size_t index) { return connections_.at(index); }

  // The statement on the first connection only; no rows when there is no connection.
  std::vector<Row> queryFirstConnection(Statement statement,
                                        std::initializer_list<int32_t> arguments = {});
  // The statement on every connection in list order; their rows concatenated in that order.
  std::vector<Row> queryAllConnections(Statement statement,
                                       std::initializer_list<int32_t> arguments = {});
  // The first row of the first connection (in list order) that yields one; an empty Row when
  // none does.
  Row queryFirstRow(Statement statement, std::initializer_list<int32_t> arguments = {});

  // Printers statement, first connection, in row order.
  std::vector<PrinterEntry> getPrinterList();
  // Property list statement, first connection: an Object of String members named by Key
  // (a later row of the same Key wins); Null when there is no row.
  kestrajson::Value getPropertyList();
  // ICC profile statement, all connections: the first row's AdditionalInfo, "" when absent.
  std::string getProfileAdditionalInfo(int32_t printerId, int32_t mediaId);
  // ICC profile statement, all connections: the first row's RenderingIntent, 2 when absent or
  // empty.
  int32_t getRenderingIntent(int32_t printerId, int32_t mediaId);
  // The first Thickness found for the medium; 0 when none.
  int32_t getMediaThickness(int32_t mediaId);
  // The official media id of (printer, medium) for the OS selector (1 or 2) and plug-in:
  // exactly one row answers its OfficialMediaID; otherwise the first row without a plug-in id,
  // or whose plug-in id equals pluginId; "" when none. A plug-in id text that is no number
  // throws std::invalid_argument("invalid stoi argument"), one outside the 32-bit range
  // std::out_of_range("stoi argument out of range").
  std::string getOfficialMediaId(int32_t printerId, int32_t mediaId, int32_t osSelector,
                                 int32_t pluginId);
  // Whether the printer's vendor and the medium's vendor differ; true when either is unknown.
  bool vendorsDiffer(int32_t printerId, int32_t mediaId);

 private:
  std::vector<Connection> connections_;
};

// The standard library's string-to-int conversion (leading blanks, optional sign, base-10
// prefix) with the messages the product reports: "invalid stoi argument" and
// "stoi argument out of range".
int32_t stoiChecked(const std::string& text);

// The OS selector of the statements that take one: 1 when VoskGetOSKind() is 1, else 2.
int32_t osSelector();

}  // namespace vlm
