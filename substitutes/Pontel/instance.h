// One host per user: the running host leaves a record of how to reach it (its port, its process
// and a secret for asking it) in a private file beside the settings file, and a second start
// that finds it alive asks it for a fresh one-time address instead of starting a host of its own.
// A lock beside the record keeps two starts at the same moment from both starting a host: the
// one holding it checks the record and, finding none alive, keeps it until its own is written.
#pragma once

#include <optional>
#include <string>

#include "substitutes/Pontel/platform.h"

namespace pontel {

struct InstanceRecord {
  int port = 0;
  long pid = 0;
  std::string secret;
};

// The record's path for a settings file: "host.instance" in its folder; "" without one.
std::string instanceRecordPath(const std::string& settingsFile);

// "PORT PID SECRET\n", and its strict reading back: nullopt for anything else.
std::string formatInstanceRecord(const InstanceRecord& record);
std::optional<InstanceRecord> parseInstanceRecord(const std::string& text);

// Holds the lock file beside the record (record + ".lock") for its lifetime, waiting for it when
// another start holds it. held() is false when the lock could not be taken (no such folder, say):
// then each start goes on alone, as without a record.
class InstanceLock {
 public:
  explicit InstanceLock(const std::string& recordPath);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return lock_ != platform::kNoLock; }

 private:
  platform::FileLock lock_ = platform::kNoLock;
};

// The record at path, written by a process that still runs; nullopt when there is none, it
// cannot be read or it names a process that ended.
std::optional<InstanceRecord> liveInstance(const std::string& recordPath);

// Asks the host of the record for a fresh one-time address (which it opens in its browser as
// well when open is set). nullopt when nothing answers on its port, or not as our host does:
// a stale record whose port another program took is never trusted.
std::optional<std::string> askInstance(const InstanceRecord& record, bool open);

// Writes the record, readable by the user alone, whole or not at all.
bool writeInstanceRecord(const std::string& path, const InstanceRecord& record, std::string& error);
// Removes the record when it is still the one given (a later host may have replaced it).
void removeInstanceRecord(const std::string& path, const InstanceRecord& record);

}  // namespace pontel
