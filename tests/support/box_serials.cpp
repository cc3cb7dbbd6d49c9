#include "support/box_serials.h"

#include <stdexcept>
#include <string>

namespace reduzer::test {

BoxSerial Serial(std::string_view text) {
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(text, serial)) {
        throw std::invalid_argument("not a serial: " + std::string(text));
    }
    return serial;
}

}  // namespace reduzer::test
