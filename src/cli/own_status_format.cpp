#include "cli/own_status_format.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/inert_text.h"

namespace reduzer {
namespace {

constexpr std::array<const char*, 6> kHeadings = {"Position",     "User Name",    "Credits Total",
                                                  "Credits Used", "Credits Left", "Permisions"};

std::string Unsigned(std::int32_t value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

std::array<std::string, 6> Cells(const TOwnDataBaseItemsValues& row) {
    return {std::to_string(row.Position), InertText(row.UserName),   Unsigned(row.CreditsTotal),
            Unsigned(row.CreditsUsed),    Unsigned(row.CreditsLeft), row.Permisions};
}

// Display width of UTF-8 text: one column per code point.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Table(const std::vector<TOwnDataBaseItemsValues>& rows) {
    std::array<std::size_t, 6> widths{};
    for (std::size_t j = 0; j < kHeadings.size(); ++j) {
        widths[j] = Width(kHeadings[j]);
    }
    std::vector<std::array<std::string, 6>> cells;
    cells.reserve(rows.size());
    for (const auto& row : rows) {
        cells.push_back(Cells(row));
        for (std::size_t j = 0; j < 6; ++j) {
            widths[j] = std::max(widths[j], Width(cells.back()[j]));
        }
    }
    auto line = [&](const std::array<std::string, 6>& values) {
        std::string out;
        for (std::size_t j = 0; j < 6; ++j) {
            const std::string pad(widths[j] - Width(values[j]), ' ');
            const bool text = j == 1 || j == 5;  // numbers align right, texts left
            out += text ? values[j] + (j == 5 ? "" : pad) : pad + values[j];
            if (j != 5) {
                out += "  ";
            }
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out + "\n";
    };
    std::string out =
        line({kHeadings[0], kHeadings[1], kHeadings[2], kHeadings[3], kHeadings[4], kHeadings[5]});
    for (const auto& row : cells) {
        out += line(row);
    }
    return out;
}

std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        return value;
    }
    std::string out = "\"";
    for (char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::string Csv(const std::vector<TOwnDataBaseItemsValues>& rows) {
    std::string out = "Position,User Name,Credits Total,Credits Used,Credits Left,Permisions\n";
    for (const auto& row : rows) {
        const auto cells = Cells(row);
        for (std::size_t j = 0; j < 6; ++j) {
            out += CsvField(cells[j]);
            out += j == 5 ? "\n" : ",";
        }
    }
    return out;
}

std::string JsonString(const std::string& value) {
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // The C1 controls (U+0080..U+009F) act on some terminals too.
        if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xA0) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x",
                          static_cast<unsigned char>(value[i + 1]));
            out += buffer;
            ++i;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Json(const std::vector<TOwnDataBaseItemsValues>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"position\": " + std::to_string(row.Position) +
               ", \"userName\": " + JsonString(row.UserName) +
               ", \"creditsTotal\": " + Unsigned(row.CreditsTotal) +
               ", \"creditsUsed\": " + Unsigned(row.CreditsUsed) +
               ", \"creditsLeft\": " + Unsigned(row.CreditsLeft) +
               ", \"permissions\": " + JsonString(row.Permisions) + "}";
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace

std::optional<OwnStatusFormat> ParseOwnStatusFormat(std::string_view name) {
    if (name == "table") {
        return OwnStatusFormat::Table;
    }
    if (name == "csv") {
        return OwnStatusFormat::Csv;
    }
    if (name == "json") {
        return OwnStatusFormat::Json;
    }
    return std::nullopt;
}

std::string FormatOwnStatus(const std::vector<TOwnDataBaseItemsValues>& rows,
                            OwnStatusFormat format) {
    switch (format) {
        case OwnStatusFormat::Csv:
            return Csv(rows);
        case OwnStatusFormat::Json:
            return Json(rows);
        case OwnStatusFormat::Table:
            break;
    }
    return Table(rows);
}

}  // namespace reduzer
