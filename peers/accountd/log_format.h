// The request log's lines, in text or as JSON objects. Text from the network is made safe:
// control characters become '?' in text lines and escapes in JSON, and bytes that are not
// UTF-8 become U+FFFD in JSON.
#pragma once

#include <string>
#include <string_view>

namespace reduzer::accountd {

struct LogFields {
    std::string_view peer;
    std::string_view login;
    std::string_view request;
    std::string_view result;
    std::string_view detail;
};

std::string LogTimestamp();  // UTC, milliseconds: 2026-01-02T03:04:05.678Z

// Each without the final newline.
std::string TextLogLine(std::string_view time, const LogFields& fields);
std::string TextNoteLine(std::string_view time, std::string_view text);
std::string JsonLogLine(std::string_view time, const LogFields& fields);
std::string JsonNoteLine(std::string_view time, std::string_view text);

}  // namespace reduzer::accountd
