// Why a box that was found could not be opened, in words for the log and the terminal: the
// memo keeps its one fixed line, the dealer (or whoever helps) needs to know what to change.
#pragma once

#include <string>

namespace reduzer {

enum class BoxOpenProblem {
    None,
    PermissionDenied,  // the node's owner, group or ACL keeps this user out
    Busy,              // another program (or a kernel driver) holds the box
    Gone,              // unplugged or reset since it was found
    Other,
};

struct BoxOpenFailure {
    BoxOpenProblem problem = BoxOpenProblem::None;
    std::string device;  // the node that was opened, or the port name when there was none
    bool serial = false;
    std::string detail;  // the system's own text, for Other
};

// errno of open(2), flock(2), tcgetattr(3) and the like.
BoxOpenProblem ProblemFromErrno(int error);
// A libusb_error code.
BoxOpenProblem ProblemFromLibusb(int code);

// One line: what failed, why, and for a permission problem what gives access.
std::string DescribeBoxOpenFailure(const BoxOpenFailure& failure);

}  // namespace reduzer
