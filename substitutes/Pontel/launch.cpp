// The launch page and the browser, through the platform's private folder and opener.
#include "substitutes/Pontel/launch.h"

#include <cstdio>

#include "substitutes/Pontel/platform.h"

namespace pontel {

// Puts the one-time address into a private HTML page and has the browser open that page.
// LaunchPage keeps the folder and file names under its mutex, so writing, asking for the path and
// removing can't interleave. openInBrowser() falls back to printAddress() when the opener doesn't
// start or later fails.
bool desktopPresent() {
  return platform::desktopPresent();
}

bool LaunchPage::write(const std::string& address, std::string& error) {
  std::lock_guard lock(mutex_);
  // A fresh address replaces the page of the one before.
  removeLocked();
  std::string folder;
  if (!platform::makePrivateFolder(folder, error)) return false;
  // Kept before the file is written, so removeLocked() can still clear the folder if writing
  // fails.
  folder_ = folder;
  file_ = folder + "/launch.html";
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0;url=" +
      address + "\">\n<title>Vel Mora</title>\n<a href=\"" + address + "\">Open Vel Mora</a>\n";
  return platform::writePrivateFile(file_, page, error);
}

std::string LaunchPage::path() {
  std::lock_guard lock(mutex_);
  return file_;
}

void LaunchPage::remove() {
  std::lock_guard lock(mutex_);
  removeLocked();
}

// Expects mutex_ to be held already; locking it again here would deadlock write() and remove().
void LaunchPage::removeLocked() {
  platform::removePrivate(file_, folder_);
  file_.clear();
  folder_.clear();
}

bool openInBrowser(const std::string& file, const std::string& fallback, std::string& error) {
  // The callback owns a copy of fallback, since it may run after this call has returned.
  if (platform::startOpener(
          platform::environmentText("VELMORA_OPENER"), file, [fallback] { printAddress(fallback); },
          error))
    return true;
  printAddress(fallback);
  return false;
}

void printAddress(const std::string& address) {
  std::printf("Vel Mora is ready. Open this address in a browser: %s\n", address.c_str());
  std::fflush(stdout);
}

}  // namespace pontel
