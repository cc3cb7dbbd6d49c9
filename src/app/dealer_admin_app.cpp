#include "app/dealer_admin_app.h"

#include "app/main_unit.h"
#include "app/own_accounts_window.h"
#include "app/qt_dialogs.h"
#include "commands/commands.h"
#include "commands/forms/glyph_images.h"
#include "platform/qt/qt_client_socket.h"
#if REDUZER_HAVE_BOX_LINK
#include "box/box_link.h"
#endif
#if REDUZER_HAVE_OWNINFO
#include "owninfo/own_info_form.h"
#endif

namespace reduzer {

QtDialogs::OwnAccountsViewer DealerAdminApp::OwnAccountsViewer(TIForm* form) {
#if REDUZER_HAVE_OWNINFO
    auto* window =
        new TOwnInfoForm(form, [](int index) { return GlyphImages::Shared().icon(index); });
    window->SetMemoSink([form](const std::string& line) { form->memoAdd(line); });
    ownWindow_ = window;
    return [window](OwnAccountData& data) {
        window->ReloadCoolListViewWithReceivedDataBase(data);
        window->showModal();
    };
#else
    auto* window = new OwnAccountsWindow(form);
    ownWindow_ = window;
    return [window](OwnAccountData& data) { window->ShowModal(data); };
#endif
}

DealerAdminApp::DealerAdminApp(ClientSettings settings)
    : settings_(std::move(settings)), files_(AppFiles::InFolder(settings_.dataDir)) {
    form_ = std::make_unique<TIForm>(settings_.port);
    TIForm* form = form_.get();
    dialogs_ = std::make_unique<QtDialogs>(form, OwnAccountsViewer(form));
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
