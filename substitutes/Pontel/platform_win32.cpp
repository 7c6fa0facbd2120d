// The host's system parts on Windows: Winsock with WSAPoll, LoadLibraryW, the private launch
// page in a folder whose only access entry is the user's own, the browser through
// ShellExecuteExW, and the stop through an event that a console control handler (Ctrl+C,
// Ctrl+Break, the console's close, log-off, shut-down) and the host's hidden window (WM_CLOSE,
// the session's end) set as the page's Quit does; for the single host, OpenProcess with
// GetExitCodeProcess, LockFileEx, and files whose protected access list names the user alone.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first: windows.h would otherwise bring the old winsock.h.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/win32/wide.h"
#include "substitutes/Pontel/platform.h"

namespace pontel::platform {

using vlm::sys::win32::narrow;
using vlm::sys::win32::widen;

namespace {

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? narrow(std::wstring_view(text, length)) : "";
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

int waitSocket(socket_t socket, Wait what, std::chrono::milliseconds timeout) {
  WSAPOLLFD entry{socket, static_cast<short>(what == Wait::Read ? POLLRDNORM : POLLWRNORM), 0};
  return ::WSAPoll(&entry, 1, static_cast<INT>(timeout.count()));
}

ssize_t receiveSome(socket_t socket, char* buffer, size_t size) {
  int got;
  while ((got = ::recv(socket, buffer, static_cast<int>(size), 0)) == SOCKET_ERROR &&
         (WSAGetLastError() == WSAEINTR || WSAGetLastError() == WSAEWOULDBLOCK)) {
  }
  return got;
}

ssize_t sendSome(socket_t socket, const char* data, size_t size) {
  int sent;
  while ((sent = ::send(socket, data, static_cast<int>(size), 0)) == SOCKET_ERROR &&
         WSAGetLastError() == WSAEINTR) {
  }
  return sent;
}

void endSending(socket_t socket) {
  ::shutdown(socket, SD_SEND);
}

void closeSocket(socket_t socket) {
  ::shutdown(socket, SD_BOTH);
  ::closesocket(socket);
}

void* openLibrary(const std::string& path, std::string& error) {
  // The core's own dependencies are looked for in its folder first, as on Linux its RPATH does.
  HMODULE module =
      LoadLibraryExW(widen(path).c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) module = LoadLibraryW(widen(path).c_str());
  if (!module)
    error = "cannot load the core library " + path + ": " + systemMessage(GetLastError());
  return module;
}

void* ownSymbol(void* library, const char* name) {
  // GetProcAddress follows a forwarded export into another DLL: only the library's own counts.
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  if (!symbol) return nullptr;
  HMODULE owner = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(symbol), &owner) ||
      owner != static_cast<HMODULE>(library))
    return nullptr;
  return reinterpret_cast<void*>(symbol);
}

void closeLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

std::optional<std::string> realFile(const std::string& path) {
  std::error_code code;
  const std::filesystem::path resolved = std::filesystem::canonical(widen(path), code);
  if (code) return std::nullopt;
  return narrow(resolved.generic_wstring());
}

bool regularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string environmentText(const char* name) {
  const std::wstring wide = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  return narrow(value);
}

namespace {

// "D:P(A;OICI;FA;;;<the user's SID>)": full access for the user alone, inherited by what a
// folder holds (container), nothing from the folder above.
std::wstring userOnlyDescriptor(std::string& error, bool container = true) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = "cannot read the user's identity: " + systemMessage(GetLastError());
    return L"";
  }
  vlm::sys::win32::Handle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t* sid = nullptr;
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    error = "cannot read the user's identity: " + systemMessage(GetLastError());
    return L"";
  }
  std::wstring descriptor =
      (container ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + std::wstring(sid) + L")";
  LocalFree(sid);
  return descriptor;
}

}  // namespace

bool makePrivateFolder(std::string& folder, std::string& error) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    error = "cannot find the temporary folder: " + systemMessage(GetLastError());
    return false;
  }
  const std::wstring descriptorText = userOnlyDescriptor(error);
  if (descriptorText.empty()) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    error = "cannot make a private folder: " + systemMessage(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::random_device random;
  const std::string where = narrow(base);
  bool made = false;
  DWORD failure = 0;
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "velmora-%06x", random() & 0xFFFFFFu);
    folder = where + name;
    made = CreateDirectoryW(widen(folder).c_str(), &attributes);
    failure = made ? 0 : GetLastError();
    if (!made && failure != ERROR_ALREADY_EXISTS) break;
  }
  LocalFree(descriptor);
  if (!made) error = "cannot make a private folder in " + where + ": " + systemMessage(failure);
  for (char& c : folder)
    if (c == '\\') c = '/';
  return made;
}

bool writePrivateFile(const std::string& file, const std::string& text, std::string& error) {
  const std::string failed = "cannot write the launch page " + file + ": ";
  // CREATE_NEW refuses an existing name, a link included; the folder's entry is inherited.
  HANDLE handle = CreateFileW(widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = failed + systemMessage(GetLastError());
    return false;
  }
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD writeError = GetLastError();
  const BOOL closed = CloseHandle(handle);
  const DWORD closeError = GetLastError();
  if (wrote && written == text.size() && closed) return true;
  if (!wrote) {
    error = failed + systemMessage(writeError);
  } else if (written != text.size()) {
    error = failed + "only part of it was written";
  } else {
    error = failed + systemMessage(closeError);
  }
  return false;
}

void removePrivate(const std::string& file, const std::string& folder) {
  if (!file.empty()) DeleteFileW(widen(file).c_str());
  if (!folder.empty()) RemoveDirectoryW(widen(folder).c_str());
}

long processId() {
  return static_cast<long>(GetCurrentProcessId());
}

bool processRuns(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Refused: it runs, under another user.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
}

namespace {

// The user-only access list as a file's security attributes, for CreateFileW and SetSecurityInfo.
class UserOnly {
 public:
  explicit UserOnly(std::string& error) {
    const std::wstring text = userOnlyDescriptor(error, false);
    if (!text.empty() && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                             text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
      error = "cannot make a private file: " + systemMessage(GetLastError());
  }
  ~UserOnly() { LocalFree(descriptor_); }
  UserOnly(const UserOnly&) = delete;
  UserOnly& operator=(const UserOnly&) = delete;
  bool made() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }
  ACL* list() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* acl = nullptr;
    GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted);
    return present ? acl : nullptr;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

FileLock lockFile(const std::string& path) {
  std::string error;
  UserOnly userOnly(error);
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                            userOnly.made() ? userOnly.attributes() : nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoLock;
  // The whole file, waiting while another handle (of this process or another) holds it.
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(file);
    return kNoLock;
  }
  return reinterpret_cast<FileLock>(file);
}

void unlockFile(FileLock lock) {
  if (lock == kNoLock) return;
  // Closing alone lets it go only some time later: a waiting start is let on at once.
  HANDLE file = reinterpret_cast<HANDLE>(lock);
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

bool makeUserOnlyFile(const std::string& path, std::string& error) {
  UserOnly userOnly(error);
  if (!userOnly.made()) return false;
  const std::wstring wide = widen(path);
  DWORD failure = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The link itself is opened, never what it points to.
    HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE | WRITE_DAC, kShareAll, userOnly.attributes(),
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      failure = GetLastError();
      break;
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool link = GetFileInformationByHandle(file, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // A file that was there keeps its access list on opening: the user-only one replaces it.
    const DWORD set =
        !existed || link
            ? ERROR_SUCCESS
            : SetSecurityInfo(file, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, userOnly.list(), nullptr);
    CloseHandle(file);
    if (!link) {
      if (set == ERROR_SUCCESS) return true;
      failure = set;
      break;
    }
    // A link in its place is replaced, never followed.
    if (!DeleteFileW(wide.c_str())) {
      failure = GetLastError();
      break;
    }
  }
  error = "cannot write " + path + ": " + systemMessage(failure);
  return false;
}

bool desktopPresent() {
  // A Windows session always has one; a service's would not show a browser, but the host does
  // not run as one.
  return true;
}

bool startOpener(const std::string& opener, const std::string& file, std::function<void()> failed,
                 std::string& error) {
  std::wstring native = widen(file);
  for (wchar_t& c : native)
    if (c == L'/') c = L'\\';
  const std::wstring program = widen(opener);
  const std::wstring parameters = L"\"" + native + L"\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = opener.empty() ? native.c_str() : program.c_str();
  info.lpParameters = opener.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    error =
        "cannot open " + (opener.empty() ? file : opener) + ": " + systemMessage(GetLastError());
    return false;
  }
  // A browser already running takes the page over and the opener may give no process at all.
  if (!info.hProcess) return true;
  std::thread([process = info.hProcess, failed = std::move(failed)] {
    DWORD code = 0;
    WaitForSingleObject(process, INFINITE);
    if (!GetExitCodeProcess(process, &code) || code != 0) failed();
    CloseHandle(process);
  }).detach();
  return true;
}

namespace {

std::atomic<HANDLE> stopEvent{nullptr};
// The host's hidden window, for a stop asked for by a window message: WM_CLOSE (as a task
// manager or an installer sends it to a program without a console) or the end of the session.
constexpr wchar_t kWindowClass[] = L"VelMoraHost";
constexpr UINT kDestroy = WM_APP + 1;
std::atomic<HWND> stopWindow{nullptr};
std::thread windowThread;

BOOL WINAPI onConsoleControl(DWORD kind) {
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      wakeStop();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      wakeStop();
      return 0;
    case WM_QUERYENDSESSION:
      wakeStop();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) wakeStop();
      return 0;
    case kDestroy:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Makes the hidden window on a thread of its own, which runs its messages until endStop().
void startWindow() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&onWindowMessage), &module);
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  windowThread = std::thread([module, made] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = onWindowMessage;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly when a former run registered it
    HWND window = CreateWindowExW(0, kWindowClass, L"Vel Mora", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                  nullptr, module, nullptr);
    stopWindow = window;
    SetEvent(made);
    if (!window) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
  });
  WaitForSingleObject(made, INFINITE);
  CloseHandle(made);
}

}  // namespace

bool beginStop() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return false;
  stopEvent = event;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  startWindow();
  return true;
}

void wakeStop() {
  if (HANDLE event = stopEvent.load()) SetEvent(event);
}

void awaitStop() {
  if (HANDLE event = stopEvent.load()) WaitForSingleObject(event, INFINITE);
}

void endStop() {
  if (HWND window = stopWindow.exchange(nullptr)) PostMessageW(window, kDestroy, 0, 0);
  if (windowThread.joinable()) windowThread.join();
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  if (HANDLE event = stopEvent.exchange(nullptr)) CloseHandle(event);
}

}  // namespace pontel::platform
