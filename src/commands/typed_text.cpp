#include "commands/typed_text.h"

#include "core/codepage.h"

namespace reduzer {

std::string TypedTextProblem(std::string_view utf8, const std::string& fieldName,
                             std::size_t maxBytes) {
    const auto ansi = Utf8ToAnsiExact(utf8);
    if (!ansi) {
        return "The " + fieldName + " holds a character that the " + AnsiCodePage() +
               " code page does not have: \"" + FirstCharacterOutsideCodePage(utf8) +
               "\". Use only characters of that code page.";
    }
    if (ansi->size() > maxBytes) {
        return "The " + fieldName + " is " + std::to_string(ansi->size()) + " bytes long in the " +
               AnsiCodePage() + " code page; it can have at most " + std::to_string(maxBytes) + ".";
    }
    return {};
}

std::string CredentialsProblem(const DealerCredentials& credentials) {
    std::string problem = TypedTextProblem(credentials.login, "Login", kLoginMaxBytes);
    if (problem.empty()) {
        problem = TypedTextProblem(credentials.password, "Password", kPasswordMaxBytes);
    }
    return problem;
}

}  // namespace reduzer
