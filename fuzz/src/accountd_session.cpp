// The account server's session with arbitrary bytes: from the very start (the challenge in
// clear), or after a valid handshake and login, with the input as the plaintext of the rest
// of the stream, so that requests and not just the challenge get fuzzed. Whatever comes, the
// session answers frame by frame, never answers after it closed, and only the database may
// throw.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/handshake.h"
#include "core/protocol.h"
#include "core/record_cipher.h"
#include "request_handler.h"
#include "server_keys.h"
#include "session.h"
#include "storage.h"

using namespace reduzer;
using namespace reduzer::accountd;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct World {
    World() {
        char folder[] = "/tmp/fuzz-accountd-XXXXXX";
        Check(mkdtemp(folder) != nullptr);
        dir = folder;
        std::string error;
        Check(GenerateServerKeys(dir / "keys", false, error));
        keys.emplace(*LoadServerKeys(dir / "keys", error));
        storage = std::make_unique<Storage>((dir / "accounts.db").string());
        const PasswordHash hash = HashPasswordDigest(PasswordDigest("pw"), 1);
        Check(storage->AddDealer("fuzz", hash, 1000, PermBoth, "") == Outcome::Ok);
        for (const char* child : {"one", "two", "three"}) {
            Check(storage->AddDealer(child, hash, 10, PermResell, "fuzz") == Outcome::Ok);
        }
        handler = std::make_unique<RequestHandler>(*storage, 1);
        handler->SetOwnInfoChunk(64);  // several chunks for a few children
        publicKeys.ServerAuthRSA = keys->serverAuth.PublicKey();
        publicKeys.KeyTransportRSA = keys->keyTransport.PublicKey();
    }
    ~World() {
        handler.reset();
        storage.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::optional<ServerKeys> keys;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<RequestHandler> handler;
    ServerPublicKeys publicKeys;
};

World& TheWorld() {
    static World world;
    return world;
}

// The client's side of the stream: its RC4 state, advanced by every answer it receives.
class Client {
  public:
    explicit Client(Session& session) : session_(session) {}

    // Feeds bytes one at a time, as a network could split them; false once the session ended.
    bool Feed(const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t byte = data[i];
            if (secured_) {
                rc4_.CryptWithRC4(&byte, 1);
            }
            if (closed_) {
                return false;
            }
            Check(session_.parser().Append(&byte, 1));
            if (!Drain()) {
                return false;
            }
        }
        return !closed_;
    }
    bool Frame(std::uint32_t code, const std::uint8_t* payload, std::size_t n) {
        std::uint8_t head[4];
        PutLe32(head, code);
        return Feed(head, 4) && Feed(payload, n);
    }
    void Key(const Block128& challenge, const RsaPublicKey& serverAuth) {
        const auto key = StreamKeyFromChallenge(serverAuth, challenge);
        rc4_.PrepareRC4State(key.data(), static_cast<std::int32_t>(key.size()));
        secured_ = true;
    }
    const Bytes& last() const { return last_; }
    bool closed() const { return closed_; }

  private:
    bool Drain() {
        for (;;) {
            std::optional<SessionEvent> event;
            try {
                event = session_.Step();
            } catch (const StorageError&) {
                closed_ = true;
                return false;
            }
            if (!event) {
                return true;
            }
            Check(!closed_);  // nothing after the close
            last_ = event->answer;
            Bytes chunk;
            while (event->more && event->more->Next(chunk)) {
                Check(!chunk.empty());
                last_.insert(last_.end(), chunk.begin(), chunk.end());
            }
            if (secured_) {
                rc4_.CryptWithRC4(last_.data(), static_cast<std::int32_t>(last_.size()));
            }
            if (event->close) {
                closed_ = true;
                return false;
            }
        }
    }

    Session& session_;
    Rc4Stream rc4_;
    bool secured_ = false;
    bool closed_ = false;
    Bytes last_;
};

// A correct handshake and login for the dealer "fuzz"; false when the session refused it.
bool LogIn(Client& client, const World& world) {
    const Block128 challenge = MakeChallenge();
    if (!client.Frame(CmdServerChallenge, challenge.data(), challenge.size())) {
        return false;
    }
    client.Key(challenge, world.publicKeys.ServerAuthRSA);
    const auto check = CheckFramePayload();
    if (!client.Frame(CmdCipherCheck, check.data(), check.size())) {
        return false;
    }
    ConnectionKeyBlock block = MakeConnectionKeyBlock(world.publicKeys.KeyTransportRSA);
    CryptBlockWithPublicKey(world.publicKeys.KeyTransportRSA, block.block.data(),
                            block.block.data());
    if (!client.Frame(CmdConnectionKey, block.block.data(), block.block.size())) {
        return false;
    }
    Block128 login = MakeLoginBlock("fuzz", "pw");
    RecordEncrypt(block.key, login.data(), login.size());
    return client.Frame(CmdLogin, login.data(), login.size()) && client.last() == Bytes{StatusOk};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = TheWorld();
    if (size == 0) {
        return 0;
    }
    Session session(*world.keys, *world.handler, SessionLimits{}, "fuzz");
    Client client(session);
    const bool afterLogin = (data[0] & 1) != 0;
    if (afterLogin) {
        Check(LogIn(client, world));
        Check(session.loggedIn());
    }
    client.Feed(data + 1, size - 1);
    Check(session.parser().Buffered() <= SessionLimits{}.bufferCapacity);
    return 0;
}
