#include "support/command_fixture.h"

#include "platform/posix/tcp_client_socket.h"

namespace reduzer::test {

CommandFixture::CommandFixture(std::uint16_t port, const ServerPublicKeys& keys)
    : settings{"127.0.0.1", port, keys, {}, {}},
      files(AppFiles::InFolder(dir.path())),
      ctx{ui,
          dialogs,
          loop,
          stop,
          settings,
          files,
          [this] { return std::make_unique<PosixTcpClientSocket>(loop); },
          [this] { return credentials; },
          own,
          nullptr,
          {}} {
    settings.dataDir = dir.path();
}

std::string CommandFixture::log() const {
    return ReadFile(files.log.path());
}

std::string CommandFixture::accounts() const {
    return ReadFile(files.accountsPath);
}

}  // namespace reduzer::test
