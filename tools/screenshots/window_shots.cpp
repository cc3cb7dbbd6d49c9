/*
 * Renders the main window and four dialogs of a DealerAdminApp into PNG files. TakeWindowShots
 * fills the main form with a sample login and log lines, then hands it and each dialog to
 * SaveShot. SaveShot shows the widget, waits for its native window to be exposed, grabs it and
 * writes the file. A failed save is reported on stderr but does not stop later shots, and the
 * combined result is false if any save failed.
 */
#include "window_shots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include "app/dealer_admin_app.h"
#include "app/main_unit.h"
#include "app/qt_dialogs.h"
#include "forms/add_credits_to_box_form.h"
#include "forms/new_account_form.h"
#include "forms/prolong_form.h"
#include "forms/recharge_account_form.h"

namespace reduzer {

bool SaveShot(QWidget& widget, const QDir& dir, const QString& name) {
    widget.show();
    widget.raise();
    // Waits at most 2 s; if the window is still not exposed, the grab goes ahead anyway.
    const QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired() &&
           (widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One more pass so paint events queued by the exposure are handled before grab().
    QCoreApplication::processEvents();
    const QString path = dir.filePath(name);
    const bool saved = widget.grab().save(path, "PNG");
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "cannot write",
                 qPrintable(QDir::toNativeSeparators(path)));
    return saved;
}

bool TakeWindowShots(DealerAdminApp& app, const QDir& target) {
    TIForm& form = app.Form();
    // A finished Create Account, so the picture shows the log as a dealer sees it.
    form.LoginEdit->setText(QStringLiteral("dealer01"));
    form.PasswordEdit->setText(QStringLiteral("password"));
    form.MemoAdd("Connecting to the Server...OK");
    form.MemoAdd("Creating Specified Account...OK");
    bool ok = SaveShot(form, target, QStringLiteral("main-window.png"));

    QtDialogs& dialogs = app.Dialogs();
    QWidget* shots[] = {&dialogs.NewAccountForm(), &dialogs.RechargeAccountForm(),
                        &dialogs.ProlongForm(), &dialogs.AddCreditsToBoxForm()};
    const char* names[] = {"create-account.png", "recharge-account.png", "extend-support.png",
                           "add-credits.png"};
    // SaveShot comes before && ok, so a failure cannot short-circuit the later shots; each dialog
    // is hidden once its picture is saved.
    for (int i = 0; i < 4; ++i) {
        ok = SaveShot(*shots[i], target, QLatin1String(names[i])) && ok;
        shots[i]->hide();
    }
    return ok;
}

}  // namespace reduzer
