/*
 * Pump stands in for an event loop's wait: it counts calls, lets a hook run, then sleeps.
 * FileLines reads a harness file and splits it on CRLF, marking any tail without a line ending.
 */
#include "support/box_harness.h"

#include <poll.h>

#include <fstream>
#include <iterator>

namespace reduzer::test {

void TestPump::Pump(int maxWaitMs) {
    ++calls;
    if (hook) {
        hook(maxWaitMs);
    }
    ::poll(nullptr, 0, maxWaitMs > 0 ? maxWaitMs : 0);
}

std::optional<std::vector<std::string>> BoxHarness::serialListLines() const {
    return FileLines(files.serialList.path());
}

std::optional<std::vector<std::string>> BoxHarness::logLines() const {
    return FileLines(files.log.path());
}

std::optional<std::vector<std::string>> BoxHarness::FileLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only "\r\n" ends a line, so a lone "\n" stays inside one.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    // "a\r\nb" gives {"a", "<unterminated>b"}. An empty file gives no lines, while a missing file
    // gives nullopt.
    if (start != text.size()) {
        lines.push_back("<unterminated>" + text.substr(start));
    }
    return lines;
}

}  // namespace reduzer::test
