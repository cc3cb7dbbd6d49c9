#include "app/dealer_admin_app.h"

#include "app/main_unit.h"
#include "app/own_accounts_window.h"
#include "app/qt_dialogs.h"
#include "commands/commands.h"
#include "platform/qt/qt_client_socket.h"
#if REDUZER_HAVE_BOX_LINK
#include "box/box_link.h"
#endif

namespace reduzer {

DealerAdminApp::DealerAdminApp(ClientSettings settings)
    : settings_(std::move(settings)), files_(AppFiles::InFolder(settings_.dataDir)) {
    form_ = std::make_unique<TIForm>(settings_.port);
    ownWindow_ = new OwnAccountsWindow(form_.get());
    dialogs_ = std::make_unique<QtDialogs>(
        form_.get(), [this](OwnAccountData& data) { ownWindow_->ShowModal(data); });
    TIForm* form = form_.get();
    ctx_.reset(new CommandContext{
        *form_,
        *dialogs_,
        pump_,
        stop_,
        settings_,
        files_,
        QtClientSocket::Factory(),
        [form] { return form->Credentials(); },
        ownAccounts_,
        nullptr,
        {},
    });
#if REDUZER_HAVE_BOX_LINK
    box_ = std::make_shared<BoxLink>(pump_, stop_);
    ctx_->box = box_.get();
#endif
    form_->SetCommandContext(ctx_.get(), &RunCommand);
}

DealerAdminApp::~DealerAdminApp() {
    form_->SetCommandContext(nullptr, {});
}

}  // namespace reduzer
