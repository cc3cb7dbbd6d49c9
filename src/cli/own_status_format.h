// The own account database as the terminal prints it: an aligned table, CSV or JSON. Credits
// show as unsigned 32-bit numbers, as the own account window shows them. Rows are written one
// by one as they are formatted: no copy of the whole table is built.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/own_info.h"

namespace reduzer {

enum class OwnStatusFormat { Table, Csv, Json };

std::optional<OwnStatusFormat> ParseOwnStatusFormat(std::string_view name);

void WriteOwnStatus(std::ostream& out, std::span<const OwnAccountRecord> rows,
                    OwnStatusFormat format);
std::string FormatOwnStatus(std::span<const OwnAccountRecord> rows, OwnStatusFormat format);

}  // namespace reduzer
