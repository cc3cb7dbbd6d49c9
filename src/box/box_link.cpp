#include "box/box_link.h"

#include <sys/stat.h>

#include "core/hardware_id.h"

namespace reduzer {

BoxLink::BoxLink(IEventPump& pump, StopFlag& stop)
    : discovery_(udev_, paths_), uart_(stop, pump, usb_, paths_) {}

std::string BoxLink::DetectOnce(const std::string& fixedPort) {
    ++detections_;
    if (fixedPort == kBulkPortName) {
        discovery_.FindDeviceFromGuid();
        discovery_.usbBoxFlag = !paths_.empty();
        return discovery_.usbBoxFlag ? fixedPort : std::string();
    }
    if (!fixedPort.empty()) {
        const std::string node = fixedPort.substr(0, fixedPort.find(' '));
        struct stat st {};
        return ::stat(node.c_str(), &st) == 0 ? fixedPort : std::string();
    }
    discovery_.FindDeviceFromGuid();
    discovery_.usbBoxFlag = !paths_.empty();
    return discovery_.CheckForReduzerDeviceAvailableAndGetPort(kBoxVidPidList);
}

}  // namespace reduzer
