// The serial list input file: one serial per line (CR LF or LF), Ctrl+Z ends the file, spaces
// then tabs trimmed at both ends, blank lines skipped, any other line must be a valid serial.
#pragma once

#include <string>
#include <vector>

#include "core/box_serial.h"

namespace reduzer {

struct SerialListResult {
    enum class Kind { Ok, NotFound, ReadError, InvalidLine };
    Kind kind = Kind::Ok;
    std::vector<BoxSerial> serials;  // in file order; empty unless Ok
    int lineNumber = 0;              // for InvalidLine, counting blank lines too
    std::string message;             // the error box text (CR LF inside), empty when Ok
};

// pathUtf8 is shown in the not-found message as given.
SerialListResult ReadSerialListFile(const std::string& pathUtf8);

}  // namespace reduzer
