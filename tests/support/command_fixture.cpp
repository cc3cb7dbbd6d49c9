#include "support/command_fixture.h"

#include "platform/posix/tcp_client_socket.h"

namespace reduzer::test {

CommandFixture::CommandFixture(std::uint16_t port, const ServerPublicKeys& keys)
    : settings{.host = "127.0.0.1",
               .port = port,
               .keys = keys,
               .dataDir = dir.path(),
               .boxPort = {}},
      files(AppFiles::InFolder(dir.path())),
      ctx{.ui = ui,
          .dialogs = dialogs,
          .pump = loop,
          .stop = stop,
          .settings = settings,
          .files = files,
          .makeSocket = [this] { return std::make_unique<PosixTcpClientSocket>(loop); },
          .credentials = [this] { return credentials; },
          .ownAccounts = own,
          .boxSerialText = {}} {}

std::string CommandFixture::log() const {
    return ReadFile(files.log.path());
}

std::string CommandFixture::accounts() const {
    return ReadFile(files.accountsPath);
}

}  // namespace reduzer::test
