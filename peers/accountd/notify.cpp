#include "notify.h"

#include <systemd/sd-daemon.h>

namespace reduzer::accountd {

void NotifyReady() {
    sd_notify(0, "READY=1");
}

void NotifyStopping() {
    sd_notify(0, "STOPPING=1");
}

}  // namespace reduzer::accountd
