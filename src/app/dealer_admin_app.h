// The desktop client put together: settings, files, the main window, the dialogs, the event
// pump, the stop flag and the command context that ties them to the commands.
#pragma once

#include <QDialog>

#include <memory>

#include "app/qt_dialogs.h"
#include "commands/command_context.h"
#include "platform/qt/qt_event_pump.h"

namespace reduzer {

class BoxLink;
class TIForm;

class DealerAdminApp {
  public:
    explicit DealerAdminApp(ClientSettings settings);
    ~DealerAdminApp();
    DealerAdminApp(const DealerAdminApp&) = delete;
    DealerAdminApp& operator=(const DealerAdminApp&) = delete;

    TIForm& Form() const { return *form_; }
    QtDialogs& Dialogs() const { return *dialogs_; }
    CommandContext& Context() const { return *ctx_; }
    // The own account window (owned by the main window).
    QDialog& OwnAccounts() const { return *ownWindow_; }

  private:
    QtDialogs::OwnAccountsViewer OwnAccountsViewer(TIForm* form);

    ClientSettings settings_;
    AppFiles files_;
    QtEventPump pump_;
    StopFlag stop_{false};
    OwnAccountData ownAccounts_;
    std::unique_ptr<TIForm> form_;
    QDialog* ownWindow_ = nullptr;
    std::unique_ptr<QtDialogs> dialogs_;
    std::unique_ptr<CommandContext> ctx_;
    std::shared_ptr<BoxLink> box_;
};

}  // namespace reduzer
