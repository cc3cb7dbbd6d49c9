#include "config_file.h"

#include <fstream>
#include <sstream>

namespace reduzer::accountd {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

const OptionSpec* FindOption(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::map<std::string, std::string>> ParseConfigText(
    const std::string& text, const std::vector<OptionSpec>& options, const std::string& fileKey,
    std::string& error) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            return fail("not key = value: " + line);
        }
        const std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        const std::string name = "--" + key;
        const OptionSpec* option =
            key.empty() || name == fileKey ? nullptr : FindOption(options, name);
        if (option == nullptr) {
            return fail("unknown key '" + key + "'");
        }
        if (value.empty()) {
            return fail(key + " has no value");
        }
        if (values.count(name) != 0) {
            return fail(key + " given twice");
        }
        if (option->value == nullptr) {  // a flag
            if (value != "true" && value != "false") {
                return fail(key + " is true or false");
            }
            if (value == "false") {
                continue;
            }
            value.clear();
        }
        values[name] = value;
    }
    return values;
}

bool ApplyConfigFile(ParsedCommandLine& line, const std::vector<OptionSpec>& options,
                     const std::string& fileKey, std::string& error) {
    if (!line.Has(fileKey)) {
        return true;
    }
    const std::string path = line.Get(fileKey);
    std::ifstream file(path);
    std::stringstream text;
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    if (file.peek() != std::ifstream::traits_type::eof() && !(text << file.rdbuf())) {
        error = "cannot read " + path;
        return false;
    }
    const auto values = ParseConfigText(text.str(), options, fileKey, error);
    if (!values) {
        error = path + ": " + error;
        return false;
    }
    for (const auto& [name, value] : *values) {
        line.options.emplace(name, value);  // the command line's own stays
    }
    return true;
}

}  // namespace reduzer::accountd
