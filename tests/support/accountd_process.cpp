/*
 * Drives the accountd binary as a child process. The constructor makes the keys and the database,
 * which throws when either step fails. Admin and AddDealer run one-shot subcommands against that
 * database. Start runs serve in the background and learns its port from the first line the server
 * prints. Stop ends it and gives its exit code.
 */
#include "support/accountd_process.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace reduzer::test {

AccountdProcess::AccountdProcess(std::string binary) : binary_(std::move(binary)) {
    // keygen writes into the keys folder. The client half is then read back from client-keys.pem,
    // so tests can handshake with these keys.
    const ProcessResult keygen = RunProgram(binary_, {"keygen", (dir_ / "keys").string()});
    if (keygen.exitCode != 0) {
        throw std::runtime_error("keygen failed: " + keygen.err);
    }
    std::string error;
    auto keys = ServerPublicKeysFromPem(ReadFile(keysFile()), error);
    if (!keys) {
        throw std::runtime_error("bad client-keys.pem: " + error);
    }
    clientKeys_ = *keys;
    // init must succeed before any Admin command or Start can use the database.
    const ProcessResult init = RunProgram(binary_, {"init", "--db", database().string()});
    if (init.exitCode != 0) {
        throw std::runtime_error("init failed: " + init.err);
    }
}

void AccountdProcess::Admin(const std::vector<std::string>& args, const std::string& newPassword) {
    std::vector<std::string> full = args;
    // Puts "--db <path>" right after the subcommand name, so args must not be empty: args[0] is
    // the subcommand.
    full.insert(full.begin() + 1, {"--db", database().string()});
    std::map<std::string, std::string> env;
    // The password reaches the child only through REDUZER_NEW_PASSWORD, and only when one is
    // given.
    if (!newPassword.empty()) {
        env["REDUZER_NEW_PASSWORD"] = newPassword;
    }
    const ProcessResult result = RunProgram(binary_, full, env);
    ASSERT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
}

void AccountdProcess::AddDealer(const std::string& login, const std::string& password, int credits,
                                const std::string& permissions, const std::string& parent) {
    // The cost of 1000 matches kTestHashIterations, so logins stay as quick as in the in-process
    // tests.
    std::vector<std::string> args{
        "add-dealer",    login,       "--credits",         std::to_string(credits),
        "--permissions", permissions, "--hash-iterations", "1000"};
    if (!parent.empty()) {
        args.insert(args.end(), {"--parent", parent});
    }
    Admin(args, password);
}

void AccountdProcess::Start(const std::vector<std::string>& extra) {
    std::vector<std::string> args{
        "serve",    "--db",       database().string(), "--keys", (dir_ / "keys").string(),
        "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The server's standard error goes to the log file. Its standard output is read line by line.
    server_ = std::make_unique<BackgroundProcess>(binary_, args, log().string());
    const std::string line = server_->ReadLine(10000);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
        throw std::runtime_error("reduzer-accountd did not start: " + line);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

int AccountdProcess::Stop() {
    // Without a running server, Stop gives -1.
    int code = -1;
    if (server_) {
        code = server_->Stop();
        server_.reset();
    }
    return code;
}

std::string AccountdProcess::NextLine(int timeoutMs) {
    return server_ ? server_->ReadLine(timeoutMs) : std::string();
}

pid_t AccountdProcess::pid() const {
    return server_ ? server_->pid() : -1;
}

}  // namespace reduzer::test
