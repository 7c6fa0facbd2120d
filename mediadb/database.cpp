// The catalogue databases: read-only connections, the one table of statements, statement
// execution with rows as text, and the typed lookups.
//
// Statements run as prepared statements with bound integers instead of formatting each one and
// handing it to sqlite3_exec. A bound integer and the literal printf would have written are the
// same SQL value (neither has a column affinity), the columns and values are read exactly as
// sqlite3_exec reads them (names from the first row, sqlite3_column_text, NULL as empty text),
// and a failure carries the same SQLite message, so every answer is unchanged. What changes is
// the cost: the largest command runs tens of thousands of statements, and parsing each again
// would dominate it. A statement is prepared once per connection and template and reused for
// the rest of the command; each connection reads inside one deferred transaction (begun at its
// first statement, so open keeps its all-or-nothing meaning), which spares a lock and a schema
// check per statement. close() finalizes everything before the connection closes.
#include "mediadb/database.h"

#include <sqlite3.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "bridge/setup.h"
#include "platform/libVosk_x64.h"
#include "platform/system.h"

namespace orvane {

exception::exception(std::string message, std::string statement)
    : message_(std::move(message)), statement_(std::move(statement)) {}

}  // namespace orvane

namespace vlm {

namespace {

struct StatementInfo {
  Statement id;
  const char* text;
  size_t arguments;
};

// The statements, exactly as they are run. The blank runs inside the printer plug-in and the
// official-media statements, and the blanks around "=" in some of them, are part of the text.
#define VLM_BLANKS_46 "                                              "
#define VLM_BLANKS_41 "                                         "
constexpr StatementInfo kStatements[] = {
    {Statement::Vendors, "SELECT * FROM t_Vendor", 0},
    {Statement::Lightings, "SELECT * FROM t_Lighting", 0},
    {Statement::WhitePoints, "SELECT * FROM t_WhitePoint", 0},
    {Statement::Printers, "SELECT * FROM t_Printer", 0},
    {Statement::PrinterPlugins,
     "SELECT pp.id, PrinterName, PrinterVendorID," VLM_BLANKS_46
     "PrinterDestinationID, PrinterID, OfficialPluginID" VLM_BLANKS_46
     "FROM t_Printer pt,t_Printer_Plugin pp" VLM_BLANKS_46 "WHERE pt.id = pp.PrinterID",
     0},
    {Statement::PropertyList, "SELECT * FROM t_PropertyList WHERE OsID=1 OR OsID=3", 0},
    {Statement::SupportedMedia,
     "SELECT * FROM v_app_SupportedMedia WHERE PrinterID=%d AND (OsID=1 OR OsID=3)", 1},
    {Statement::AlternativeMedia,
     "SELECT * FROM t_AlternativeMedia WHERE PrinterID=%d AND MediaID=%d", 2},
    {Statement::Requirements,
     "SELECT * FROM t_PrinterMediaRequirement WHERE PrinterID=%d AND MediaID=%d AND (OsID=1 OR "
     "OsID=3)",
     2},
    {Statement::LocalizedMediaNames, "SELECT * FROM v_app_LocalizedMediaName WHERE MediaID=%d", 1},
    {Statement::LocalizedProfileDescriptions,
     "SELECT * FROM v_app_LocalizedICCProfile WHERE MediaID=%d AND PrinterID=%d AND (OsID=1 OR "
     "OsID=3)",
     2},
    {Statement::IccProfile,
     "SELECT * FROM t_ICCProfile WHERE PrinterID = %d AND MediaID = %d AND (OsID=1 OR OsID=3)", 2},
    {Statement::MediaThickness, "SELECT Thickness FROM t_Media WHERE id=%d LIMIT 1", 1},
    {Statement::PrinterVendor, "SELECT PrinterVendorID FROM t_Printer WHERE id = %d LIMIT 1", 1},
    {Statement::MediaVendor, "SELECT MediaVendorID FROM t_Media WHERE id = %d LIMIT 1", 1},
    {Statement::OfficialMediaId,
     "SELECT * FROM v_app_OfficialMediaID" VLM_BLANKS_41
     "WHERE MediaID=%d AND PrinterID=%d AND" VLM_BLANKS_41 "(OsID=%d OR OsID=3)",
     3},
    {Statement::PluginOfficialMedia,
     "SELECT * FROM t_OfficialMediaID" VLM_BLANKS_41 "WHERE OsID=%d OR OsID=3", 1},
};
#undef VLM_BLANKS_46
#undef VLM_BLANKS_41

constexpr bool tableMatchesEnum() {
  if (std::size(kStatements) != kStatementCount) return false;
  for (size_t i = 0; i < kStatementCount; ++i) {
    if (static_cast<size_t>(kStatements[i].id) != i) return false;
  }
  return true;
}
static_assert(tableMatchesEnum(), "kStatements must list every Statement in enum order");

const StatementInfo& info(Statement statement) {
  return kStatements[static_cast<size_t>(statement)];
}

void checkArguments(Statement statement, size_t count) {
  if (count != info(statement).arguments) {
    throw std::invalid_argument(std::string("wrong number of arguments for: ") +
                                info(statement).text);
  }
}

// The template in its prepared form: every %d becomes a parameter.
const std::string& preparedText(Statement statement) {
  static const auto texts = [] {
    std::array<std::string, kStatementCount> made;
    for (size_t i = 0; i < kStatementCount; ++i) {
      const std::string_view source = kStatements[i].text;
      std::string text;
      for (size_t at = 0; at < source.size(); ++at) {
        if (source.compare(at, 2, "%d") == 0) {
          text += '?';
          ++at;
          continue;
        }
        text += source[at];
      }
      made[i] = std::move(text);
    }
    return made;
  }();
  return texts[static_cast<size_t>(statement)];
}

// The failure SQLite reports for the connection's last call, with the statement as it reads
// with its arguments filled in.
orvane::exception failure(const Connection& connection, Statement statement,
                          std::span<const int32_t> arguments) {
  const char* message = sqlite3_errmsg(connection.handle);
  return orvane::exception(message ? message : "", formatStatement(statement, arguments));
}

std::string columnText(const unsigned char* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The deferred read transaction of a connection, begun before its first statement. A BEGIN
// that fails leaves the connection in autocommit mode, where every statement still runs.
void beginReading(Connection& connection) {
  if (connection.transactionTried) return;
  connection.transactionTried = true;
  sqlite3_exec(connection.handle, "BEGIN", nullptr, nullptr, nullptr);
}

void closeConnection(Connection& connection) noexcept {
  for (sqlite3_stmt*& prepared : connection.prepared) {
    sqlite3_finalize(prepared);  // null is harmless
    prepared = nullptr;
  }
  if (sqlite3_get_autocommit(connection.handle) == 0 &&
      sqlite3_exec(connection.handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(connection.handle, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Every statement is finalized, so close succeeds; should one remain, close_v2 releases the
  // connection as soon as it ends instead of leaking it.
  if (sqlite3_close(connection.handle) != SQLITE_OK) sqlite3_close_v2(connection.handle);
  connection.handle = nullptr;
}

locale_t classicNumericLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

const char* statementTemplate(Statement statement) {
  return info(statement).text;
}

size_t statementArgumentCount(Statement statement) {
  return info(statement).arguments;
}

std::string formatStatement(Statement statement, std::span<const int32_t> arguments) {
  checkArguments(statement, arguments.size());
  int32_t values[3] = {0, 0, 0};
  size_t index = 0;
  for (const int32_t argument : arguments)
    values[index++] = argument;
  const char* format = info(statement).text;
  // A zero-filled buffer of the template's length plus 1024, doubled at most four times.
  size_t size = std::char_traits<char>::length(format) + 1024;
  for (int attempt = 0; attempt <= 4; ++attempt, size *= 2) {
    std::string buffer(size, '\0');
    // Templates hold only %d conversions; unused trailing arguments are ignored by printf.
    const int written = std::snprintf(buffer.data(), size, format, values[0], values[1], values[2]);
    if (written >= 0 && static_cast<size_t>(written) < size) {
      buffer.resize(static_cast<size_t>(written));
      return buffer;
    }
  }
  return {};
}

int32_t officialPluginOf(const Row& row, int32_t printerVendorId) {
  if (!row.text("OfficialPluginID").empty()) return row.integer("OfficialPluginID");
  return printerVendorId == 1 ? 1 : 2;
}

int32_t readInt(const std::string& text) {
  // atoi is (int) strtol on this platform; strtol keeps an overflow defined.
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

double readReal(const std::string& text) {
  // atof's rules in the C locale: the catalogue writes numbers with '.', whatever locale the
  // host process runs in.
  const locale_t locale = classicNumericLocale();
  if (locale == locale_t{}) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, locale);
}

int32_t stoiChecked(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  const bool overflow = errno == ERANGE;
  errno = savedErrno;
  if (end == begin) throw std::invalid_argument("invalid stoi argument");
  if (overflow || value < INT32_MIN || value > INT32_MAX) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<int32_t>(value);
}

int32_t osSelector() {
  return VoskGetOSKind() == 1 ? 1 : 2;
}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<std::string> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

size_t Row::find(std::string_view column) const noexcept {
  if (!columns_) return values_.size();
  const size_t count = std::min(columns_->size(), values_.size());
  for (size_t i = count; i > 0; --i) {
    if ((*columns_)[i - 1] == column) return i - 1;
  }
  return values_.size();
}

bool Row::has(std::string_view column) const noexcept {
  return find(column) < values_.size();
}

const std::string& Row::text(std::string_view column) const noexcept {
  static const std::string kEmpty;
  const size_t index = find(column);
  return index < values_.size() ? values_[index] : kEmpty;
}

std::vector<Row> toRows(RawResult result) {
  auto columns = std::make_shared<const std::vector<std::string>>(std::move(result.columns));
  std::vector<Row> rows;
  rows.reserve(result.rows.size());
  for (std::vector<std::string>& values : result.rows)
    rows.emplace_back(columns, std::move(values));
  return rows;
}

RawResult executeStatement(Connection& connection, Statement statement,
                           std::span<const int32_t> arguments) {
  checkArguments(statement, arguments.size());
  beginReading(connection);
  sqlite3_stmt*& prepared = connection.prepared[static_cast<size_t>(statement)];
  if (prepared == nullptr && sqlite3_prepare_v2(connection.handle, preparedText(statement).c_str(),
                                                -1, &prepared, nullptr) != SQLITE_OK) {
    orvane::exception error = failure(connection, statement, arguments);
    sqlite3_finalize(prepared);
    prepared = nullptr;
    throw error;
  }

  int parameter = 1;
  for (const int32_t argument : arguments) {
    if (sqlite3_bind_int(prepared, parameter++, argument) != SQLITE_OK) {
      orvane::exception error = failure(connection, statement, arguments);
      sqlite3_reset(prepared);
      throw error;
    }
  }

  RawResult result;
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(prepared)) == SQLITE_ROW) {
    const int count = sqlite3_column_count(prepared);
    if (result.columns.empty()) {
      result.columns.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(prepared, i);
        result.columns.emplace_back(name ? name : "");
      }
    }
    std::vector<std::string> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      values.push_back(columnText(sqlite3_column_text(prepared, i)));
    result.rows.push_back(std::move(values));
  }
  if (status != SQLITE_DONE) {
    // The message belongs to the failed step; read it before reset.
    orvane::exception error = failure(connection, statement, arguments);
    sqlite3_reset(prepared);
    throw error;
  }
  sqlite3_reset(prepared);
  return result;
}

int StatementRow::columnCount() const noexcept {
  return sqlite3_column_count(statement_);
}

const char* StatementRow::columnName(int column) const noexcept {
  const char* name = sqlite3_column_name(statement_, column);
  return name ? name : "";
}

std::string_view StatementRow::text(int column) const noexcept {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

int64_t StatementRow::integer(int column) const noexcept {
  return sqlite3_column_int64(statement_, column);
}

void setConnectionPragma(Connection& connection, const char* pragma) noexcept {
  sqlite3_exec(connection.handle, pragma, nullptr, nullptr, nullptr);
}

void visitRows(Connection& connection, const char* sql, std::string_view parameter,
               const std::function<void(const StatementRow&)>& visit) {
  beginReading(connection);
  sqlite3_stmt* statement = nullptr;
  auto failed = [&] {
    const char* message = sqlite3_errmsg(connection.handle);
    orvane::exception error(message ? message : "", sql);
    sqlite3_finalize(statement);
    return error;
  };
  if (sqlite3_prepare_v2(connection.handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw failed();
  }
  if (sqlite3_bind_text(statement, 1, parameter.data(), static_cast<int>(parameter.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    throw failed();
  }
  int status = SQLITE_ROW;
  try {
    const StatementRow row(statement);
    while ((status = sqlite3_step(statement)) == SQLITE_ROW)
      visit(row);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  if (status != SQLITE_DONE) throw failed();
  sqlite3_finalize(statement);
}

namespace {

// The file as an immutable, read-only URI: SQLite then takes no locks and never creates a file
// beside it (no -wal, -shm or -journal), and a stray journal or WAL file beside it is not
// replayed. The catalogue is never written while the core runs, so nothing is missed. Bytes
// that mean something in a URI are escaped; an absolute path gets an empty authority, so a path
// that starts with "//" is not read as a host name.
std::string immutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = !path.empty() && path.front() == '/' ? "file://" : "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || (c != '\0' && std::strchr("/-._~", c) != nullptr)) {
      uri += c;
      continue;
    }
    uri += '%';
    uri += kHex[byte >> 4];
    uri += kHex[byte & 0x0F];
  }
  return uri + "?mode=ro&immutable=1";
}

// SQLite's memory statistics sit behind one process-wide lock that every allocation takes, so
// commands on the host's threads would queue on it; the core never reads them. The setting only
// takes before SQLite starts: where the process started it already, it stays as it is.
void turnOffMemoryStatistics() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

MediaDatabase::~MediaDatabase() {
  close();
}

bool MediaDatabase::open(const std::vector<std::string>& paths) {
  turnOffMemoryStatistics();
  close();
  connections_.reserve(paths.size());
  for (const std::string& path : paths) {
    sqlite3* handle = nullptr;
    // Only a regular file: SQLite's own open of a FIFO would wait for a writer for ever. A NUL
    // inside the path would name another file than the one asked for.
    if (path.find('\0') != std::string::npos || !sys::isRegularFile(path) ||
        sqlite3_open_v2(immutableUri(path).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(handle);  // a failed open may still have made a handle; null is harmless
      close();
      return false;
    }
    Connection connection;
    connection.handle = handle;
    connections_.push_back(connection);
  }
  return true;
}

bool MediaDatabase::openSettings() {
  const std::vector<std::string> paths = settingsDatabaseList();
  // Before Setup the list is empty. open would succeed with no connection, and every
  // first-connection lookup would then answer as if the core file were empty; treating it as
  // a failed open gives the commands' null answer instead.
  if (paths.empty()) {
    close();
    return false;
  }
  return open(paths);
}

void MediaDatabase::close() noexcept {
  for (Connection& connection : connections_)
    closeConnection(connection);
  connections_.clear();
}

std::vector<Row> MediaDatabase::queryFirstConnection(Statement statement,
                                                     std::initializer_list<int32_t> arguments) {
  if (connections_.empty()) return {};
  return toRows(executeStatement(connections_.front(), statement, arguments));
}

std::vector<Row> MediaDatabase::queryAllConnections(Statement statement,
                                                    std::initializer_list<int32_t> arguments) {
  std::vector<Row> rows;
  for (Connection& connection : connections_) {
    std::vector<Row> more = toRows(executeStatement(connection, statement, arguments));
    if (rows.empty()) {
      rows = std::move(more);
      continue;
    }
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

Row MediaDatabase::queryFirstRow(Statement statement, std::initializer_list<int32_t> arguments) {
  for (Connection& connection : connections_) {
    RawResult result = executeStatement(connection, statement, arguments);
    if (result.rows.empty()) continue;
    auto columns = std::make_shared<const std::vector<std::string>>(std::move(result.columns));
    return Row(std::move(columns), std::move(result.rows.front()));
  }
  return {};
}

std::vector<PrinterEntry> MediaDatabase::getPrinterList() {
  std::vector<PrinterEntry> printers;
  for (const Row& row : queryFirstConnection(Statement::Printers)) {
    printers.push_back(
        {row.integer("id"), row.integer("PrinterVendorID"), row.text("PrinterName")});
  }
  return printers;
}

kestrajson::Value MediaDatabase::getPropertyList() {
  kestrajson::Value properties;
  for (const Row& row : queryFirstConnection(Statement::PropertyList)) {
    properties[row.text("Key")] = row.text("Value");
  }
  return properties;
}

std::string MediaDatabase::getProfileAdditionalInfo(int32_t printerId, int32_t mediaId) {
  const std::vector<Row> rows = queryAllConnections(Statement::IccProfile, {printerId, mediaId});
  if (rows.empty()) return {};
  return rows.front().text("AdditionalInfo");
}

int32_t MediaDatabase::getRenderingIntent(int32_t printerId, int32_t mediaId) {
  constexpr int32_t kDefaultIntent = 2;
  const std::vector<Row> rows = queryAllConnections(Statement::IccProfile, {printerId, mediaId});
  if (rows.empty() || rows.front().text("RenderingIntent").empty()) return kDefaultIntent;
  return rows.front().integer("RenderingIntent");
}

int32_t MediaDatabase::getMediaThickness(int32_t mediaId) {
  const Row row = queryFirstRow(Statement::MediaThickness, {mediaId});
  if (!row.has("Thickness")) return 0;
  return row.integer("Thickness");
}

std::string MediaDatabase::getOfficialMediaId(int32_t printerId, int32_t mediaId, int32_t selector,
                                              int32_t pluginId) {
  const std::vector<Row> rows =
      queryAllConnections(Statement::OfficialMediaId, {mediaId, printerId, selector});
  if (rows.size() == 1) return rows.front().text("OfficialMediaID");
  for (const Row& row : rows) {
    const std::string& plugin = row.text("OfficialPluginID");
    if (plugin.empty()) return row.text("OfficialMediaID");
    if (stoiChecked(plugin) == pluginId) return row.text("OfficialMediaID");
  }
  return {};
}

bool MediaDatabase::vendorsDiffer(int32_t printerId, int32_t mediaId) {
  const Row printer = queryFirstRow(Statement::PrinterVendor, {printerId});
  if (!printer.has("PrinterVendorID")) return true;
  const Row medium = queryFirstRow(Statement::MediaVendor, {mediaId});
  if (!medium.has("MediaVendorID")) return true;
  return printer.integer("PrinterVendorID") != medium.integer("MediaVendorID");
}

}  // namespace vlm
