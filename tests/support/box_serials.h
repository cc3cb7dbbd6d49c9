// Box serial numbers for test data, written in their text form.
#pragma once

#include <string_view>

#include "core/box_serial.h"

namespace reduzer::test {

// The serial of a text such as "01.0000:0000-0000:0001"; throws std::invalid_argument for a
// text that is no serial, a mistake in the test itself.
BoxSerial Serial(std::string_view text);

}  // namespace reduzer::test
