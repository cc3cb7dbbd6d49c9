// Questions asked on the controlling terminal (/dev/tty), so that standard input and output stay
// free for data: a line, a secret without echo, and a new secret typed twice. The terminal gets
// its echo back on every way out of a secret prompt: the answer, the end of input, an exception,
// and a signal. Ctrl+C at the prompt ends the program with status 130 after a newline; SIGTERM,
// SIGHUP and SIGQUIT end it as they would have.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace reduzer {

constexpr int kExitInterrupted = 130;

// With echo; nullopt without a terminal or when the input ends first.
std::optional<std::string> ReadLine(const std::string& prompt);

// Without echo; nullopt without a terminal or when the input ends first.
std::optional<std::string> ReadSecret(const std::string& prompt);

// The same on the terminal open as fd (it stays open).
std::optional<std::string> ReadSecretOn(int fd, const std::string& prompt);

enum class NewSecretStatus { Ok, NoInput, Mismatch };

struct NewSecret {
    NewSecretStatus status;
    std::string text;  // when Ok
};

using SecretAsker = std::function<std::optional<std::string>(const std::string& prompt)>;

// Asks twice (prompt, then repeatPrompt); Ok only when both answers came and are the same.
NewSecret ReadNewSecretTwice(const std::string& prompt, const std::string& repeatPrompt,
                             const SecretAsker& ask = ReadSecret);

}  // namespace reduzer
