// A real reduzer-accountd for end-to-end tests: fresh keys and database in a temporary folder,
// made and filled with its own admin commands (init first), serving on a free loopback port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/rsa_block.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace reduzer::test {

class AccountdProcess {
  public:
    explicit AccountdProcess(std::string binary);

    // An admin subcommand on the database; fails the test unless it succeeds.
    void Admin(const std::vector<std::string>& args, const std::string& newPassword = {});
    void AddDealer(const std::string& login, const std::string& password, int credits,
                   const std::string& permissions = "both", const std::string& parent = {});

    // serve on a free loopback port, with extra options after the usual ones.
    void Start(const std::vector<std::string>& extra = {});
    int Stop();  // SIGTERM; the exit code
    // The server's next line on standard output after "listening on" ("" after timeoutMs).
    std::string NextLine(int timeoutMs = 10000);
    pid_t pid() const;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path keysFile() const { return dir_ / "keys" / "client-keys.pem"; }
    const ServerPublicKeys& clientKeys() const { return clientKeys_; }
    std::filesystem::path database() const { return dir_ / "accounts.db"; }
    std::filesystem::path log() const { return dir_ / "accountd.log"; }  // its standard error
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    std::string binary_;
    TempDir dir_;
    ServerPublicKeys clientKeys_;
    std::unique_ptr<BackgroundProcess> server_;
    std::uint16_t port_ = 0;
};

}  // namespace reduzer::test
