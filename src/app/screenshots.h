// The documentation pictures: the main window and each dialog rendered to PNG files.
#pragma once

#include <QString>

namespace reduzer {

class DealerAdminApp;

// Writes main-window.png, create-account.png, recharge-account.png, extend-support.png and
// add-credits.png into dir. Returns the process exit status.
int TakeScreenshots(DealerAdminApp& app, const QString& dir);

}  // namespace reduzer
