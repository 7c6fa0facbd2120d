// A private CUPS scheduler for one test: its own configuration, socket, spool and logs in a
// temporary folder, so nothing touches the machine's own printing. CUPS_SERVER points at its
// socket while the object lives. Started and stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vlm::testing {

class CupsServer {
 public:
  // Starts cupsd in folder (which must exist) and waits until its socket accepts connections.
  explicit CupsServer(const std::string& folder);
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Whether cupsd exists on this machine, and whether it runs and answers.
  static bool available();
  bool running() const { return running_; }
  const std::string& socket() const { return socket_; }
  // Adds an enabled queue (device file:///dev/null) from a driver or PPD of the scheduler's
  // drivers, with lpadmin; true when lpadmin succeeded.
  bool addQueue(const std::string& name, const std::string& model);
  // How many requests of the scheduler's access log begin with request, a method and the start
  // of a path ("POST / " for IPP operations, "GET /printers/" for PPDs), among those answered
  // before this call (it waits for a request of its own to be answered first).
  size_t requests(const std::string& request) const;

 private:
  std::string folder_;
  std::string socket_;
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace vlm::testing
