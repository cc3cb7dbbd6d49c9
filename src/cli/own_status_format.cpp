#include "cli/own_status_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "core/inert_text.h"

namespace reduzer {
namespace {

constexpr std::array<const char*, 6> kHeadings = {"Position",     "User Name",    "Credits Total",
                                                  "Credits Used", "Credits Left", "Permisions"};

using Cells = std::array<std::string, 6>;

std::string Unsigned(std::int32_t value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

// The row's texts into cells, reusing their storage from the row before.
void FillCells(const OwnAccountRecord& row, Cells& cells) {
    cells[0] = std::to_string(row.Position);
    row.UserName.Utf8(cells[1]);
    cells[2] = Unsigned(row.CreditsTotal);
    cells[3] = Unsigned(row.CreditsUsed);
    cells[4] = Unsigned(row.CreditsLeft);
    cells[5] = row.Permisions;
}

// The same, with the login's control characters written as "\xNN": a login from the server is
// data, never a terminal command. (JSON escapes them its own way.)
void FillShownCells(const OwnAccountRecord& row, Cells& cells) {
    FillCells(row, cells);
    MakeInert(cells[1]);
}

// Display width of UTF-8 text: one column per code point.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void WriteTableLine(std::ostream& out, const Cells& values,
                    const std::array<std::size_t, 6>& widths) {
    std::string line;
    for (std::size_t j = 0; j < 6; ++j) {
        const std::string pad(widths[j] - Width(values[j]), ' ');
        const bool text = j == 1 || j == 5;  // numbers align right, texts left
        line += text ? values[j] + (j == 5 ? "" : pad) : pad + values[j];
        if (j != 5) {
            line += "  ";
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out << line << '\n';
}

// Two passes over the rows: the column widths first, then the lines.
void Table(std::ostream& out, std::span<const OwnAccountRecord> rows) {
    const Cells headings = {kHeadings[0], kHeadings[1], kHeadings[2],
                            kHeadings[3], kHeadings[4], kHeadings[5]};
    std::array<std::size_t, 6> widths{};
    for (std::size_t j = 0; j < 6; ++j) {
        widths[j] = Width(headings[j]);
    }
    Cells cells;
    for (const auto& row : rows) {
        FillShownCells(row, cells);
        for (std::size_t j = 0; j < 6; ++j) {
            widths[j] = std::max(widths[j], Width(cells[j]));
        }
    }
    WriteTableLine(out, headings, widths);
    for (const auto& row : rows) {
        FillShownCells(row, cells);
        WriteTableLine(out, cells, widths);
    }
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

void Csv(std::ostream& out, std::span<const OwnAccountRecord> rows) {
    out << "Position,User Name,Credits Total,Credits Used,Credits Left,Permisions\n";
    Cells cells;
    for (const auto& row : rows) {
        FillShownCells(row, cells);
        for (std::size_t j = 0; j < 6; ++j) {
            out << CsvField(cells[j]) << (j == 5 ? '\n' : ',');
        }
    }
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

void Json(std::ostream& out, std::span<const OwnAccountRecord> rows) {
    out << "[";
    Cells cells;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FillCells(rows[i], cells);
        out << (i == 0 ? "\n  " : ",\n  ") << "{\"position\": " << cells[0]
            << ", \"userName\": " << JsonString(cells[1]) << ", \"creditsTotal\": " << cells[2]
            << ", \"creditsUsed\": " << cells[3] << ", \"creditsLeft\": " << cells[4]
            << ", \"permissions\": " << JsonString(cells[5]) << "}";
    }
    out << (rows.empty() ? "]\n" : "\n]\n");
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

void WriteOwnStatus(std::ostream& out, std::span<const OwnAccountRecord> rows,
                    OwnStatusFormat format) {
    switch (format) {
        case OwnStatusFormat::Csv:
            return Csv(out, rows);
        case OwnStatusFormat::Json:
            return Json(out, rows);
        case OwnStatusFormat::Table:
            break;
    }
    Table(out, rows);
}

std::string FormatOwnStatus(std::span<const OwnAccountRecord> rows, OwnStatusFormat format) {
    std::ostringstream out;
    WriteOwnStatus(out, rows, format);
    return out.str();
}

}  // namespace reduzer
