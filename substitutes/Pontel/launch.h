// Handing the one-time address to the user without putting it on a command line (which every
// local user can read): the browser opens a small private page that redirects to it, or, with
// no desktop, the address is printed to standard output.
#pragma once

#include <mutex>
#include <string>

namespace pontel {

// $DISPLAY or $WAYLAND_DISPLAY is set.
bool desktopPresent();

// The launch page: an HTML redirect to the address, 0600, in a 0700 folder of its own below
// $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp). Removed with its folder by remove() or on
// destruction; remove() may be called from any thread, more than once.
class LaunchPage {
 public:
  LaunchPage() = default;
  ~LaunchPage() { remove(); }
  LaunchPage(const LaunchPage&) = delete;
  LaunchPage& operator=(const LaunchPage&) = delete;

  bool write(const std::string& address, std::string& error);
  std::string path();
  void remove();

 private:
  void removeLocked();
  std::mutex mutex_;
  std::string folder_;
  std::string file_;
};

// Starts the opener ($VELMORA_OPENER, else xdg-open) with the file as its one argument, without
// waiting for it. When it cannot start or ends with a failure, fallback is printed to standard
// output, so the user still learns the address.
bool openInBrowser(const std::string& file, const std::string& fallback, std::string& error);

// Prints the address for a user without a desktop.
void printAddress(const std::string& address);

}  // namespace pontel
