// The documentation pictures of the main window and each dialog, rendered to PNG files.
#pragma once

#include <QDir>
#include <QString>

class QWidget;

namespace reduzer {

class DealerAdminApp;

// Shows widget, waits until it is on screen and saves it as dir/name.
bool SaveShot(QWidget& widget, const QDir& dir, const QString& name);

// Writes main-window.png, create-account.png, recharge-account.png, extend-support.png and
// add-credits.png into dir.
bool TakeWindowShots(DealerAdminApp& app, const QDir& dir);

// Writes own-account-window.png: the own account window with rows made-up sub-accounts.
bool TakeOwnAccountShot(const QDir& dir, int rows);

}  // namespace reduzer
