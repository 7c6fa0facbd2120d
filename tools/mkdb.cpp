// vlm-mkdb OUT.db IN.sql...: builds a catalogue database from SQL text at build time.
// OUT is made fresh: the SQL files run in order inside one transaction on a temporary file next
// to OUT, which replaces OUT only when every statement succeeded.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = buffer.str();
  return true;
}

bool exec(sqlite3* db, const char* sql, std::string& message) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return true;
  message = error != nullptr ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  return false;
}

// True when the line holds more than blanks and a "--" comment.
bool hasCode(const std::string& text, size_t begin, size_t end) {
  const size_t first = text.find_first_not_of(" \t\r\n", begin);
  if (first == std::string::npos || first >= end) return false;
  return text.compare(first, 2, "--") != 0;
}

// Runs one SQL file statement by statement (a statement ends where sqlite3_complete says so), so
// an error names the line its statement starts on.
bool runFile(sqlite3* db, const std::string& path, const std::string& text, std::string& message) {
  std::string statement;
  bool code = false;
  int line = 0;
  int startLine = 1;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    ++line;
    if (!code) startLine = line;
    code = code || hasCode(text, pos, next);
    statement.append(text, pos, next - pos);
    pos = next;
    if (!code || sqlite3_complete(statement.c_str()) == 0) continue;
    if (!exec(db, statement.c_str(), message)) {
      message = path + ":" + std::to_string(startLine) + ": " + message;
      return false;
    }
    statement.clear();
    code = false;
  }
  // A last statement without ';' still runs; an unterminated string or comment fails here.
  if (!code || exec(db, statement.c_str(), message)) return true;
  message = path + ":" + std::to_string(startLine) + ": " + message;
  return false;
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool build(const fs::path& out, const std::vector<std::string>& inputs, std::string& message) {
  // The old file goes first, so a failed build never leaves a stale database behind.
  std::error_code ec;
  fs::remove(out, ec);
  if (ec) {
    message = "cannot remove the old file: " + ec.message();
    return false;
  }
  std::vector<std::string> texts;
  for (const std::string& input : inputs) {
    std::string text;
    if (!readFile(input, text)) {
      message = input + ": cannot read the file";
      return false;
    }
    // SQLite reads a statement up to its first NUL, so the rest would be lost without a word.
    if (text.find('\0') != std::string::npos) {
      message = input + ": holds a NUL byte";
      return false;
    }
    texts.push_back(std::move(text));
  }

  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  if (ec) {
    message = out.parent_path().string() + ": cannot create the folder: " + ec.message();
    return false;
  }
  const fs::path temp = fs::path(out.string() + ".tmp");
  removeQuietly(temp);
  removeQuietly(fs::path(temp.string() + "-journal"));

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(temp.u8string().c_str()), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    message = temp.string() + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    removeQuietly(temp);
    return false;
  }

  bool ok = exec(db, "BEGIN", message);
  for (size_t i = 0; ok && i < inputs.size(); ++i)
    ok = runFile(db, inputs[i], texts[i], message);
  if (ok) {
    ok = exec(db, "COMMIT", message);
    if (!ok) message = temp.string() + ": commit failed: " + message;
  }
  if (sqlite3_close(db) != SQLITE_OK && ok) {
    message = temp.string() + ": close failed";
    ok = false;
  }
  if (!ok) {
    removeQuietly(temp);
    removeQuietly(fs::path(temp.string() + "-journal"));
    return false;
  }

  fs::rename(temp, out, ec);
  if (ec) {
    message = out.string() + ": cannot rename " + temp.string() + ": " + ec.message();
    removeQuietly(temp);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vlm-mkdb OUT.db IN.sql...\n");
    return kExitUsage;
  }
  const fs::path out = argv[1];
  const std::vector<std::string> inputs(argv + 2, argv + argc);
  std::string message;
  if (!build(out, inputs, message)) {
    std::fprintf(stderr, "vlm-mkdb: %s: %s\n", out.string().c_str(), message.c_str());
    return kExitFailure;
  }
  return 0;
}
