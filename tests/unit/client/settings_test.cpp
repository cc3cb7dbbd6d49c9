// Client settings: server addresses, precedence of options, environment and defaults, and the
// files named after the desktop client.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/app_files.h"
#include "commands/settings.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace reduzer::test {
namespace {

// One address to parse. host and port are compared only when ok is true.
struct AddressCase {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
};

class ServerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddress, Parses) {
    // The outputs start with values that no case expects, so a parse that succeeds without writing
    // them fails the comparison.
    std::string host = "unchanged";
    std::uint16_t port = 1;
    EXPECT_EQ(ParseServerAddress(GetParam().text, host, port), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(host, GetParam().host);
        EXPECT_EQ(port, GetParam().port);
    }
}

// "example.org" and "[::1]" show that a missing port becomes 8080. The refused cases cover an
// empty port, an empty host, port 0, a port past 65535, a non-digit in the port, an unbracketed
// IPv6 address with a port, and empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddress,
    ::testing::Values(AddressCase{"example.org", true, "example.org", 8080},
                      AddressCase{"127.0.0.1:9000", true, "127.0.0.1", 9000},
                      AddressCase{"[::1]:8081", true, "::1", 8081},
                      AddressCase{"[::1]", true, "::1", 8080}, AddressCase{"host:", false, "", 0},
                      AddressCase{":80", false, "", 0}, AddressCase{"host:0", false, "", 0},
                      AddressCase{"host:65536", false, "", 0}, AddressCase{"host:8o", false, "", 0},
                      AddressCase{"::1:80", false, "", 0}, AddressCase{"", false, "", 0}));

// Sets an environment variable for one scope and, on destruction, restores the earlier value or
// unsets the variable if it had none. Only the name pointer is stored, so the string must outlive
// the object; every use here passes a literal.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The earlier value is copied into old_ before setenv runs, because setenv may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(ResolveSettings, DefaultsAreTheBuiltInDeployment) {
    TempDir exeDir;
    std::string error;
    // With empty overrides, the program folder is a fresh temporary directory owned by the current
    // user, so it is used as the data folder.
    const auto settings = ResolveSettings({}, exeDir.path(), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->host, kDefaultServerHost);
    EXPECT_EQ(settings->port, 8080);
    EXPECT_EQ(settings->keys.ServerAuthRSA.bits, 512);
    EXPECT_EQ(settings->keys.KeyTransportRSA.bits, 1024);
    EXPECT_EQ(settings->dataDir, exeDir.path());
    EXPECT_TRUE(settings->boxPort.empty());
}

TEST(ResolveSettings, OptionsWinOverTheEnvironment) {
    TempDir dir;
    // The server option beats REDUZER_SERVER. The box port is given no option here, so it comes
    // from REDUZER_BOX_PORT.
    ScopedEnv server("REDUZER_SERVER", "env.example:9001");
    ScopedEnv box("REDUZER_BOX_PORT", "/dev/ttyACM7");
    std::string error;
    SettingsOverrides overrides;
    overrides.server = "127.0.0.1:9002";
    overrides.dataDir = (dir / "data").string();
    const auto settings = ResolveSettings(overrides, dir.path(), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->host, "127.0.0.1");
    EXPECT_EQ(settings->port, 9002);
    EXPECT_EQ(settings->boxPort, "/dev/ttyACM7");
    EXPECT_EQ(settings->dataDir, dir / "data");
    // The data folder did not exist beforehand, so ResolveSettings must create it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
}

TEST(ResolveSettings, ReadsTheServerKeysFile) {
    TempDir dir;
    {
        std::ofstream out(dir / "client-keys.pem");
        // Writes the test keys in PEM form so they round-trip through the file; only the
        // key-transport modulus is compared afterwards.
        out << ServerPublicKeysToPem(TestKeys().publicKeys);
    }
    std::string error;
    SettingsOverrides overrides;
    overrides.serverKeys = (dir / "client-keys.pem").string();
    const auto settings = ResolveSettings(overrides, dir.path(), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->keys.KeyTransportRSA.modulus,
              TestKeys().publicKeys.KeyTransportRSA.modulus);
}

TEST(ResolveSettings, RefusesBadInputWithAClearMessage) {
    TempDir dir;
    {
        std::ofstream out(dir / "garbage.pem");
        out << "not a key";
    }
    // The second field of SettingsOverrides is the server keys path. Each error only has to
    // contain its message, so extra detail such as a file name may follow.
    const std::pair<SettingsOverrides, const char*> cases[] = {
        {{"host:99999", "", "", ""}, "Invalid server address"},
        {{"", (dir / "missing.pem").string(), "", ""}, "Cannot read the server keys file"},
        {{"", (dir / "garbage.pem").string(), "", ""}, "Invalid server keys file"},
    };
    for (const auto& [overrides, message] : cases) {
        std::string error;
        EXPECT_FALSE(ResolveSettings(overrides, dir.path(), error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

TEST(ResolveSettings, FallsBackToTheUserDataFolder) {
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
    std::string error;
    // The program folder does not exist, so the data folder falls back to reduzer-dealer-admin
    // under XDG_DATA_HOME.
    const auto settings = ResolveSettings({}, home / "no-such-program-folder", error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->dataDir, home / "reduzer-dealer-admin");
}

TEST(ResolveSettings, AnInstalledProgramWritesToTheUserDataFolder) {
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
    std::string error;
    // /usr/bin belongs to root and not to the test user, so the user data folder is expected even
    // when the test runs as root.
    const auto settings = ResolveSettings({}, "/usr/bin", error);  // writable for root, too
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->dataDir, home / "reduzer-dealer-admin");
}

// The program's folder holds Accounts.txt only when no one else can put a file (or a link)
// there: otherwise the per-user data folder is used.
struct ProgramFolderCase {
    const char* name;
    // Applied with chmod after the folder is created.
    mode_t mode;
    // Asks the test to hand the folder to another user, which needs root.
    bool otherOwner;
    // Whether the program folder is expected as the data folder; otherwise the folder under
    // XDG_DATA_HOME is expected.
    bool used;
};

// Gives gtest the case name to print instead of the raw bytes of the struct.
void PrintTo(const ProgramFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFolder : public ::testing::TestWithParam<ProgramFolderCase> {};

TEST_P(ProgramFolder, IsTheDataFolderOnlyWhenTheUsersAlone) {
    const ProgramFolderCase& c = GetParam();
    TempDir home;
    // Points the fallback into the temporary directory so it never touches the real user data
    // folder.
    ScopedEnv xdg("XDG_DATA_HOME", (home / "share").string());
    const std::filesystem::path program = home / "program";
    std::filesystem::create_directory(program);
    ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
    // chown is tried only when running as root. If the process is not root, or chown fails, the
    // ownership case is skipped rather than failed.
    if (c.otherOwner && (::geteuid() != 0 || ::chown(program.c_str(), 65534, 65534) != 0)) {
        GTEST_SKIP() << "only root can give a folder away";
    }
    std::string error;
    const auto settings = ResolveSettings({}, program, error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->dataDir, c.used ? program : home / "share" / "reduzer-dealer-admin");
}

// Only 0700 and 0755 on a folder the user owns keep the program folder. Group write, world write
// even with the sticky bit (01777), or another owner with any mode all send data to the user
// folder.
INSTANTIATE_TEST_SUITE_P(
    Modes, ProgramFolder,
    ::testing::Values(ProgramFolderCase{"OwnPrivate", 0700, false, true},
                      ProgramFolderCase{"OwnReadableByAll", 0755, false, true},
                      ProgramFolderCase{"GroupWritable", 0770, false, false},
                      ProgramFolderCase{"WritableByAll", 0777, false, false},
                      ProgramFolderCase{"StickyButWritableByAll", 01777, false, false},
                      ProgramFolderCase{"AnotherUsers", 0777, true, false},
                      ProgramFolderCase{"AnotherUsersPrivate", 0700, true, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The log file and the serial list take the program's name with suffixes, while Accounts.txt has a
// fixed name.
TEST(AppFiles, AreNamedAfterTheDesktopClient) {
    const AppFiles files = AppFiles::InFolder("/data");
    EXPECT_EQ(files.log.path(), "/data/reduzer-dealer-admin.txt");
    EXPECT_EQ(files.serialList.path(), "/data/reduzer-dealer-admin_SN.txt");
    EXPECT_EQ(files.accountsPath, "/data/Accounts.txt");
}

}  // namespace
}  // namespace reduzer::test
