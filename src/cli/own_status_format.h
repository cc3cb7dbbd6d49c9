// The own account database as the terminal prints it: an aligned table, CSV or JSON. Credits
// show as unsigned 32-bit numbers, as the own account window shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/own_info.h"

namespace reduzer {

enum class OwnStatusFormat { Table, Csv, Json };

std::optional<OwnStatusFormat> ParseOwnStatusFormat(std::string_view name);

std::string FormatOwnStatus(const std::vector<TOwnDataBaseItemsValues>& rows,
                            OwnStatusFormat format);

}  // namespace reduzer
