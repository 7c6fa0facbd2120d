// vlm2-reg: edits the registry file of the data root with the arguments and messages of the
// Windows `reg` program, so detection can be set up (or a support script replayed) without
// editing the file by hand.
//   vlm2-reg QUERY  KeyName [/v ValueName | /ve] [/s] [/reg:32 | /reg:64]
//   vlm2-reg ADD    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]
//                   [/reg:32 | /reg:64]
//   vlm2-reg DELETE KeyName [/v ValueName | /ve | /va] [/f] [/reg:32 | /reg:64]
//   vlm2-reg EXPORT KeyName FileName [/y] [/reg:32 | /reg:64]
// Exit code 0 on success, 1 on failure, as `reg`.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

using vlm::sys::RegistryType;
using vlm::sys::RegistryValue;
using vlm::sys::RegistryView;

// Runs one registry command per call: the arguments are parsed into one Arguments record, main
// picks a handler by its operation, and the handler's return value becomes the exit code. Handlers
// reach the registry through the vlm::sys functions, which take the view chosen on the command
// line. Text for a new value passes through encodeData to become stored bytes, and shownData turns
// stored bytes back into text for QUERY. ADD, DELETE and EXPORT ask before replacing or deleting
// something that exists, unless force is set.
constexpr const char* kSuccess = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 0x7F give where char is signed.
std::string upperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Arguments {
  std::string operation;
  std::vector<std::string> positional;
  // Three states matter to the handlers: unset means the key itself, "" the default value, and
  // other text a named value.
  std::optional<std::string> valueName;  // /v name, or "" for /ve
  bool allValues = false;                // /va
  bool recursive = false;                // /s of QUERY
  std::optional<std::string> separator;  // /s Separator of ADD, for REG_MULTI_SZ
  bool force = false;                    // /f, /y
  std::string type = "REG_SZ";
  std::optional<std::string> data;
  RegistryView view = RegistryView::Bits64;
};

int invalidSyntax(const std::string& operation) {
  std::cerr << "ERROR: Invalid syntax.\nType \"REG " << operation << " /?\" for usage.\n";
  return 1;
}

// Switches start with '/' or '-' and are matched without regard to letter case. Anything else,
// a path like /tmp/out.reg included, is a positional argument.
bool parseArguments(int argc, char** argv, Arguments& arguments) {
  if (argc < 2) return false;
  arguments.operation = upperCase(argv[1]);
  // Starts after the operation, which has to be known already because /s takes a value for ADD and
  // is a plain flag otherwise. When a switch is repeated, the last one wins.
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool marked = argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
    // An unmarked argument gets the empty name, which matches no switch and so ends up positional.
    // The path /tmp/out.reg becomes "TMP/OUT.REG", matches nothing either, and is kept in its
    // original spelling.
    const std::string name = marked ? upperCase(argument.substr(1)) : "";
    const bool hasNext = i + 1 < argc;
    if (name == "V" || name == "T" || name == "D") {
      if (!hasNext) return false;
      // The next argument is taken whatever it looks like, so "/d -5" stores "-5" instead of
      // reading a switch. Only the type is upper-cased, to match the spelling in kTypes; names and
      // data keep their case.
      const std::string next = argv[++i];
      if (name == "V") arguments.valueName = next;
      if (name == "T") arguments.type = upperCase(next);
      if (name == "D") arguments.data = next;
    } else if (name == "VE") {
      arguments.valueName = "";
    } else if (name == "VA") {
      arguments.allValues = true;
    } else if (name == "S" && arguments.operation == "ADD") {
      if (!hasNext) return false;
      arguments.separator = argv[++i];
    } else if (name == "S") {
      arguments.recursive = true;
    } else if (name == "F" || name == "Y") {
      arguments.force = true;
    } else if (name == "REG:32") {
      arguments.view = RegistryView::Bits32;
    } else if (name == "REG:64") {
      arguments.view = RegistryView::Bits64;
    } else {
      arguments.positional.push_back(argument);
    }
  }
  return true;
}

int notFound() {
  std::cerr << kNotFound << "\n";
  return 1;
}

// Declining is not treated as an error: the message goes to standard output and the exit code is
// 0.
int cancelled() {
  std::cout << "The operation was cancelled by the user.\n";
  return 0;
}

// The message and exit code of a change's result code.
int finished(int32_t rc) {
  if (rc == vlm::sys::kErrorFileNotFound) return notFound();
  if (rc == vlm::sys::kErrorBadDatabase) {
    std::cerr << "ERROR: The configuration registry database is corrupt.\n";
    return 1;
  }
  // Any failure without a message of its own above is reported as denied access, so a new result
  // code needs its branch before this one.
  if (rc != vlm::sys::kErrorSuccess) {
    std::cerr << "ERROR: Access is denied.\n";
    return 1;
  }
  std::cout << kSuccess << "\n";
  return 0;
}

bool confirmed(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // End of input counts as no, so a script with no input and no /f changes nothing. Otherwise the
  // first character alone decides: "yes" and "Y" agree, " y" does not.
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

struct TypeName {
  RegistryType type;
  const char* name;
};
// Read in both directions: encodeData looks up the type by name, typeName the name by type. A type
// added here also needs its data handled in encodeData and shownData.
constexpr TypeName kTypes[] = {
    {RegistryType::String, "REG_SZ"},
    {RegistryType::ExpandString, "REG_EXPAND_SZ"},
    {RegistryType::Binary, "REG_BINARY"},
    {RegistryType::Dword, "REG_DWORD"},
    {RegistryType::MultiString, "REG_MULTI_SZ"},
    {RegistryType::Qword, "REG_QWORD"},
};

std::string typeName(RegistryType type) {
  for (const TypeName& entry : kTypes)
    if (entry.type == type) return entry.name;
  return "REG_NONE";
}

// Lowest byte first, whatever the byte order of the host: 258 in 4 bytes gives 02 01 00 00.
std::string littleEndian(uint64_t number, size_t bytes) {
  std::string data;
  for (size_t i = 0; i < bytes; ++i)
    data += static_cast<char>((number >> (8 * i)) & 0xFF);
  return data;
}

uint64_t fromLittleEndian(const std::string& data) {
  uint64_t number = 0;
  // Walks from the last byte to the first, so the first ends up lowest: 02 01 00 00 gives 0x102,
  // which is 258. Empty data gives 0.
  for (size_t i = data.size(); i > 0; --i)
    number = (number << 8) | static_cast<unsigned char>(data[i - 1]);
  return number;
}

// The stored form of /d for the type: false when the data does not fit it. A multi-string's texts
// are separated by the separator, "\0" when none is given.
bool encodeData(const std::string& type, const std::string& text, const std::string& separator,
                RegistryValue& value) {
  for (const TypeName& entry : kTypes)
    if (type == entry.name) value.type = entry.type;
  // An unknown name such as REG_FOO leaves value.type as it was, and naming that type again gives
  // a different text, so the mismatch rejects it.
  if (typeName(value.type) != type) return false;
  if (value.type == RegistryType::Dword || value.type == RegistryType::Qword) {
    // A bare "0x" is too short to count as hex; it is read as decimal, where parsing stops after
    // the "0" and the length check below rejects it.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.empty()) {
      value.data = littleEndian(0, value.type == RegistryType::Dword ? 4 : 8);
      return true;
    }
    size_t used = 0;
    uint64_t number = 0;
    try {
      number = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
      return false;
    }
    // stoull stops quietly at the first character it can't use, so "12ab" is caught by comparing
    // lengths. It also accepts a leading minus and wraps the number round, hence the separate test
    // that rejects "-1".
    if (used != (hex ? text.size() - 2 : text.size()) || text[0] == '-') return false;
    if (value.type == RegistryType::Dword && number > UINT32_MAX) return false;
    value.data = littleEndian(number, value.type == RegistryType::Dword ? 4 : 8);
    return true;
  }
  if (value.type == RegistryType::Binary) {
    if (text.size() % 2 != 0) return false;
    value.data.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
      // Both digits are checked first because stoi would accept "1g" as 1. "0aff" becomes the two
      // bytes 0A FF, and empty text becomes empty data.
      if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
        return false;
      value.data += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return true;
  }
  value.data = text;
  if (value.type != RegistryType::MultiString) return true;
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    // The separator must not be empty, or it would match everywhere and the index would never
    // advance; add passes one character or the two-character default. With the default, a\0b
    // matches at index 1, skips both characters and goes on at "b", giving a, NUL, b, NUL, NUL
    // once the ending is added.
    if (text.compare(i, separator.size(), separator) == 0) {
      joined += '\0';
      i += separator.size() - 1;
      continue;
    }
    joined += text[i];
  }
  // Each text ends in a NUL and the list in one more; an empty /d is the empty list.
  value.data = joined.empty() ? std::string(1, '\0') : joined + std::string(2, '\0');
  return true;
}

std::string shownData(const RegistryValue& value) {
  if (value.type == RegistryType::Dword || value.type == RegistryType::Qword) {
    // Large enough for the longest result: "0x", 16 hex digits and the closing NUL take 19 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(fromLittleEndian(value.data)));
    return text;
  }
  if (value.type == RegistryType::String || value.type == RegistryType::ExpandString)
    return value.data;
  if (value.type == RegistryType::MultiString) {
    std::string texts = value.data;
    // Drops at most the two closing NULs that encodeData adds, so the stored bytes a, NUL, b, NUL,
    // NUL are shown as a\0b. The limit keeps further trailing NULs, which stand for empty texts,
    // visible.
    for (int end = 0; end < 2 && !texts.empty() && texts.back() == '\0'; ++end)
      texts.pop_back();
    std::string shown;
    for (char c : texts)
      shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
  }
  std::string shown;
  for (unsigned char c : value.data) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", c);
    shown += byte;
  }
  return shown;
}

void showValue(const RegistryValue& value) {
  std::cout << "    " << (value.name.empty() ? "(Default)" : value.name) << "    "
            << typeName(value.type) << "    " << shownData(value) << "\n";
}

// One key's values, then its sub-keys (their contents too with /s).
void showKey(const vlm::sys::RegistryKeyHandle& key, const Arguments& arguments) {
  std::vector<RegistryValue> values;
  vlm::sys::regListValues(key, values);
  std::cout << "\n" << key.path << "\n";
  for (const RegistryValue& value : values)
    showValue(value);
  // There is no count to loop to: the first index that regEnumKey does not answer with success
  // ends the list. A sub-key that can't be opened is skipped and the rest still appear.
  for (uint32_t index = 0;; ++index) {
    std::string name;
    if (vlm::sys::regEnumKey(key, index, SIZE_MAX, name) != vlm::sys::kErrorSuccess) break;
    vlm::sys::RegistryKeyHandle child;
    if (vlm::sys::regOpenKey(key.path, name, key.view, child) != vlm::sys::kErrorSuccess) continue;
    if (arguments.recursive) {
      showKey(child, arguments);
      continue;
    }
    if (index == 0 && !values.empty()) std::cout << "\n";
    std::cout << child.path << "\n";
  }
}

int query(const Arguments& arguments) {
  if (arguments.positional.size() != 1) return invalidSyntax("QUERY");
  vlm::sys::RegistryKeyHandle key;
  if (vlm::sys::regOpenKey(arguments.positional[0], "", arguments.view, key) !=
      vlm::sys::kErrorSuccess)
    return notFound();
  if (!arguments.valueName) {
    showKey(key, arguments);
    return 0;
  }
  RegistryValue value;
  if (vlm::sys::regQueryValue(key, *arguments.valueName, SIZE_MAX, value.data, &value.type) !=
      vlm::sys::kErrorSuccess)
    return notFound();
  // The query fills in data and type only, and without the name showValue would print "(Default)".
  value.name = *arguments.valueName;
  std::cout << "\n" << key.path << "\n";
  showValue(value);
  return 0;
}

int add(const Arguments& arguments) {
  if (arguments.positional.size() != 1 || arguments.allValues) return invalidSyntax("ADD");
  const std::string& keyPath = arguments.positional[0];
  RegistryValue value;
  // The separator is one character, and only for a multi-string.
  if (arguments.separator && (arguments.separator->size() != 1 || arguments.type != "REG_MULTI_SZ"))
    return invalidSyntax("ADD");
  // Encoding comes before any question or change, so data that does not fit its type leaves the
  // registry untouched. Missing /d is encoded as empty text, which is 0 for the number types.
  if (!encodeData(arguments.type, arguments.data.value_or(""), arguments.separator.value_or("\\0"),
                  value)) {
    std::cerr << "ERROR: Invalid syntax.\n";
    return 1;
  }
  const std::string* name = arguments.valueName ? &*arguments.valueName : nullptr;
  if (name == nullptr && arguments.data) return invalidSyntax("ADD");
  vlm::sys::RegistryKeyHandle key;
  std::string existing;
  // The order of these tests matters: the question comes last, and is asked only when a value is
  // named, /f is absent, and both key and value are found.
  if (name != nullptr && !arguments.force &&
      vlm::sys::regOpenKey(keyPath, "", arguments.view, key) == vlm::sys::kErrorSuccess &&
      vlm::sys::regQueryValue(key, *name, SIZE_MAX, existing) == vlm::sys::kErrorSuccess &&
      !confirmed("Value " + (name->empty() ? std::string("(Default)") : *name) +
                 " exists, overwrite"))
    return cancelled();
  const int32_t rc = vlm::sys::regSetValue(keyPath, arguments.view, name, value);
  if (rc == vlm::sys::kErrorInvalidParameter) return invalidSyntax("ADD");
  return finished(rc);
}

int remove(const Arguments& arguments) {
  if (arguments.positional.size() != 1) return invalidSyntax("DELETE");
  const std::string& keyPath = arguments.positional[0];
  vlm::sys::RegistryKeyHandle key;
  // Opening the key first reports a missing key before the user is asked to confirm anything.
  if (vlm::sys::regOpenKey(keyPath, "", arguments.view, key) != vlm::sys::kErrorSuccess)
    return notFound();
  if (!arguments.force) {
    const std::string what =
        arguments.allValues ? "all values under the registry key " + keyPath
        : arguments.valueName
            ? "the registry value " +
                  (arguments.valueName->empty() ? std::string("(Default)") : *arguments.valueName)
            : "the registry key " + keyPath;
    if (!confirmed("Permanently delete " + what)) return cancelled();
  }
  int32_t rc = vlm::sys::kErrorSuccess;
  if (arguments.allValues) {
    std::vector<RegistryValue> values;
    vlm::sys::regListValues(key, values);
    // Works on a list collected beforehand, so deleting does not disturb the loop. The first
    // failure stops further deletions and its code is reported; values already removed stay
    // removed. A key without values counts as success.
    for (const RegistryValue& value : values)
      if (rc == vlm::sys::kErrorSuccess) rc = vlm::sys::regDelete(key.path, key.view, &value.name);
  } else {
    rc = vlm::sys::regDelete(keyPath, arguments.view,
                             arguments.valueName ? &*arguments.valueName : nullptr);
  }
  return finished(rc);
}

int exportKey(const Arguments& arguments) {
  if (arguments.positional.size() != 2) return invalidSyntax("EXPORT");
  std::string text;
  // The whole text is built before the file is touched, so a missing key neither asks about nor
  // overwrites an existing file.
  if (!vlm::sys::regExport(arguments.positional[0], arguments.view, text)) return notFound();
  const std::string& file = arguments.positional[1];
  if (!arguments.force && vlm::sys::fileExists(file) &&
      !confirmed("File " + file + " already exists. Overwrite"))
    return cancelled();
  if (!vlm::sys::writeFile(file, text)) {
    std::cerr << "ERROR: Unable to write to the file. There may be a disk or file system error.\n";
    return 1;
  }
  std::cout << kSuccess << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  // Parsing fails when there is no operation or a switch lacks its value. The argc test keeps
  // argv[1] from being read in the first case.
  if (!parseArguments(argc, argv, arguments))
    return invalidSyntax(argc > 1 ? upperCase(argv[1]) : "");
  if (arguments.operation == "QUERY") return query(arguments);
  if (arguments.operation == "ADD") return add(arguments);
  if (arguments.operation == "DELETE") return remove(arguments);
  if (arguments.operation == "EXPORT") return exportKey(arguments);
  return invalidSyntax(arguments.operation);
}
