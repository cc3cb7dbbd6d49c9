#include "server_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/fd_io.h"

namespace reduzer::accountd {
namespace fs = std::filesystem;
namespace {

// Writes through a temporary file created with the final mode, then renames it into place.
bool WriteFileAtomically(const fs::path& path, const std::string& text, mode_t mode,
                         std::string& error) {
    const fs::path temp = path.string() + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteAll(fd, text)) {
        error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot finish " + temp.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename to " + path.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadText(const fs::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<RsaPrivateKey> LoadKey(const fs::path& path, int bits, std::string& error) {
    const auto text = ReadText(path, error);
    if (!text) {
        return std::nullopt;
    }
    std::string why;
    auto key = RsaPrivateKey::FromPem(*text, why);
    if (!key) {
        error = path.string() + ": " + why;
        return std::nullopt;
    }
    if (key->Bits() != bits) {
        error = path.string() + ": expected a " + std::to_string(bits) + "-bit key, found " +
                std::to_string(key->Bits()) + " bits";
        return std::nullopt;
    }
    if (key->PublicKey().exponent.size() > 2) {
        error = path.string() + ": the public exponent does not fit in two bytes";
        return std::nullopt;
    }
    return key;
}

}  // namespace

bool GenerateServerKeys(const fs::path& dir, bool force, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    const fs::path files[] = {dir / kServerAuthFile, dir / kKeyTransportFile,
                              dir / kClientKeysFile};
    if (!force) {
        for (const auto& file : files) {
            if (fs::exists(file, ec)) {
                error = file.string() + " exists (use --force to replace the keys)";
                return false;
            }
        }
    }
    RsaPrivateKey serverAuth = RsaPrivateKey::Generate(kServerAuthBits, kPublicExponent);
    RsaPrivateKey keyTransport = RsaPrivateKey::Generate(kKeyTransportBits, kPublicExponent);
    const ServerPublicKeys pub{serverAuth.PublicKey(), keyTransport.PublicKey()};
    return WriteFileAtomically(files[0], serverAuth.PrivatePem(), 0600, error) &&
           WriteFileAtomically(files[1], keyTransport.PrivatePem(), 0600, error) &&
           WriteFileAtomically(files[2], ServerPublicKeysToPem(pub), 0644, error);
}

std::optional<ServerKeys> LoadServerKeys(const fs::path& dir, std::string& error) {
    auto serverAuth = LoadKey(dir / kServerAuthFile, kServerAuthBits, error);
    if (!serverAuth) {
        return std::nullopt;
    }
    auto keyTransport = LoadKey(dir / kKeyTransportFile, kKeyTransportBits, error);
    if (!keyTransport) {
        return std::nullopt;
    }
    RsaPublicKey serverAuthPublic = serverAuth->PublicKey();
    return ServerKeys{std::move(*serverAuth), std::move(*keyTransport),
                      std::move(serverAuthPublic)};
}

}  // namespace reduzer::accountd
