// Telling the service manager where the server stands (systemd's Type=notify); nothing when
// the server was not started by one.
#pragma once

namespace reduzer::accountd {

void NotifyReady();     // listening: the unit is started
void NotifyStopping();  // a stop signal came: connections are being closed

}  // namespace reduzer::accountd
