#include "app/dealer_admin_app.h"

#include "app/main_unit.h"
#include "app/qt_dialogs.h"
#include "box/box_link.h"
#include "commands/commands.h"
#include "forms/glyph_images.h"
#include "owninfo/own_info_form.h"
#include "platform/qt/qt_client_socket.h"

namespace reduzer {

QtDialogs::OwnAccountsViewer DealerAdminApp::OwnAccountsViewer(TIForm* form) {
    auto* window =
        new TOwnInfoForm(form, [](int index) { return GlyphImages::Shared().Icon(index); });
    window->SetMemoSink([form](const std::string& line) { form->MemoAdd(line); });
    ownWindow_ = window;
    return [window](OwnAccountData& data) {
        window->ReloadCoolListViewWithReceivedDataBase(data);
        window->ShowModal();
    };
}

DealerAdminApp::DealerAdminApp(ClientSettings settings)
    : settings_(std::move(settings)), files_(AppFiles::InFolder(settings_.dataDir)) {
    form_ = std::make_unique<TIForm>(settings_.port);
    TIForm* form = form_.get();
    dialogs_ = std::make_unique<QtDialogs>(form, OwnAccountsViewer(form));
    box_ = std::make_shared<BoxLink>(pump_, stop_);
    ctx_.reset(new CommandContext{
        .ui = *form_,
        .dialogs = *dialogs_,
        .pump = pump_,
        .stop = stop_,
        .settings = settings_,
        .files = files_,
        .makeSocket = QtClientSocket::Factory(),
        .credentials = [form] { return form->Credentials(); },
        .ownAccounts = ownAccounts_,
        .box = box_.get(),
    });
    form_->SetCommandContext(ctx_.get(), &RunCommand);
}

DealerAdminApp::~DealerAdminApp() {
    form_->SetCommandContext(nullptr, {});
}

}  // namespace reduzer
