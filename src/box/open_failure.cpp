/*
 * Turns the error code of a failed box open into one of a few problem classes, then into one line
 * of text. Errno values from the serial path and libusb codes from the USB path land in the same
 * classes. The describer adds the system's detail text only for None and Other, and advice on
 * access only for a permission problem.
 */
#include "box/open_failure.h"

#include <libusb.h>

#include <cerrno>

namespace reduzer {

// Zero means success, and any errno not listed here, EINVAL included, falls to Other.
BoxOpenProblem ProblemFromErrno(int error) {
    switch (error) {
        case 0:
            return BoxOpenProblem::None;
        case EACCES:
        case EPERM:
            return BoxOpenProblem::PermissionDenied;
        case EBUSY:
        case EWOULDBLOCK:
            return BoxOpenProblem::Busy;
        case ENODEV:
        case ENOENT:
        case ENXIO:
            return BoxOpenProblem::Gone;
        default:
            return BoxOpenProblem::Other;
    }
}

// LIBUSB_ERROR_NOT_SUPPORTED falls to Other; UsbDevice::Open returns it when there is no context
// or no box interface.
BoxOpenProblem ProblemFromLibusb(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return BoxOpenProblem::None;
        case LIBUSB_ERROR_ACCESS:
            return BoxOpenProblem::PermissionDenied;
        case LIBUSB_ERROR_BUSY:
            return BoxOpenProblem::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return BoxOpenProblem::Gone;
        default:
            return BoxOpenProblem::Other;
    }
}

std::string DescribeBoxOpenFailure(const BoxOpenFailure& f) {
    std::string text = "Cannot open the TARN Box at " + f.device + ": ";
    switch (f.problem) {
        case BoxOpenProblem::PermissionDenied:
            text += "permission denied.";
            // The advice follows the transport: group membership for a serial node, the udev rule
            // for a USB box.
            if (f.serial) {
                text +=
                    " Serial ports belong to the group dialout: add the user to it (sudo usermod "
                    "-aG dialout USER), then log out and in again.";
            } else {
                text +=
                    " The package's udev rule (60-tarn-box.rules) gives the user at the desk "
                    "access to every known box: install the package, then unplug the box and "
                    "plug it in again.";
            }
            return text;
        case BoxOpenProblem::Busy:
            return text + "busy: another program is using it.";
        case BoxOpenProblem::Gone:
            return text + "gone: it was unplugged or reset.";
        case BoxOpenProblem::None:
        case BoxOpenProblem::Other:
            break;
    }
    // An Other failure at /dev/ttyS0 with detail "not a serial port" reads "Cannot open the TARN
    // Box at /dev/ttyS0: not a serial port."
    return text + (f.detail.empty() ? std::string("unknown error.") : f.detail + ".");
}

}  // namespace reduzer
