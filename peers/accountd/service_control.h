// The signals of a running server, on a thread of their own: SIGHUP opens the log file again
// (after logrotate has moved it) or, without one, is ignored; SIGINT and SIGTERM tell the
// service manager that the server is stopping, and stop it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "request_log.h"

namespace reduzer::accountd {

class ServiceControl {
  public:
    // Takes the signals at once. logFile empty: the log is not a file of ours.
    ServiceControl(std::string logFile, std::function<void()> stop, const RequestLog& log);
    ~ServiceControl();
    ServiceControl(const ServiceControl&) = delete;
    ServiceControl& operator=(const ServiceControl&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reduzer::accountd
