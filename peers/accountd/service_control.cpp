#include "service_control.h"

#include <asio.hpp>

#include <csignal>
#include <thread>

#include "log_file.h"
#include "notify.h"

namespace reduzer::accountd {

struct ServiceControl::Impl {
    Impl(std::string file, std::function<void()> s, const RequestLog& l)
        : logFile(std::move(file)), stop(std::move(s)), log(l) {}

    void Wait() {
        signals.async_wait([this](const asio::error_code& ec, int signal) {
            if (ec) {
                return;
            }
            if (signal == SIGHUP) {
                std::string error;
                if (logFile.empty()) {
                    log.Note("SIGHUP: no log file to reopen");
                } else if (PointStandardErrorAt(logFile, error)) {
                    log.Note("SIGHUP: log file reopened");
                } else {
                    log.Note("SIGHUP: " + error);  // the old file goes on
                }
            } else {
                NotifyStopping();
                stop();
            }
            Wait();
        });
    }

    std::string logFile;
    std::function<void()> stop;
    const RequestLog& log;
    asio::io_context io;
    asio::signal_set signals{io, SIGHUP, SIGINT, SIGTERM};
    std::thread thread;
};

ServiceControl::ServiceControl(std::string logFile, std::function<void()> stop,
                               const RequestLog& log)
    : impl_(std::make_unique<Impl>(std::move(logFile), std::move(stop), log)) {
    impl_->Wait();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

ServiceControl::~ServiceControl() {
    asio::post(impl_->io, [impl = impl_.get()] {
        asio::error_code ec;
        impl->signals.cancel(ec);
        impl->io.stop();
    });
    impl_->thread.join();
}

}  // namespace reduzer::accountd
