#include "app/own_accounts_window.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/forms/glyph_images.h"

namespace reduzer {

OwnAccountsWindow::OwnAccountsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OwnInfoForm"));
    setWindowTitle(QStringLiteral("Own Account Information"));
    resize(865, 390);
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(6);
    list_->setHeaderLabels({QStringLiteral("Position"), QStringLiteral("User Name"),
                            QStringLiteral("Credits Total"), QStringLiteral("Credits Used"),
                            QStringLiteral("Credits Left"), QStringLiteral("Permisions")});
    const int glyphs[] = {40, 12, 32, 38, 44, 48};
    const int widths[] = {80, 200, 110, 110, 110, 200};
    for (int c = 0; c < 6; ++c) {
        list_->headerItem()->setIcon(c, GlyphImages::Shared().icon(glyphs[c]));
        list_->setColumnWidth(c, widths[c]);
    }
    layout->addWidget(list_);
}

void OwnAccountsWindow::Reload(const OwnAccountData& data) {
    list_->clear();
    for (const TOwnDataBaseItemsValues& item : data.OwnDataBaseItems) {
        // Credits show as unsigned 32-bit values.
        list_->addTopLevelItem(new QTreeWidgetItem(
            {QString::number(item.Position), QString::fromStdString(item.UserName),
             QString::number(static_cast<std::uint32_t>(item.CreditsTotal)),
             QString::number(static_cast<std::uint32_t>(item.CreditsUsed)),
             QString::number(static_cast<std::uint32_t>(item.CreditsLeft)),
             QString::fromStdString(item.Permisions)}));
    }
}

void OwnAccountsWindow::ShowModal(OwnAccountData& data) {
    Reload(data);
    exec();
}

}  // namespace reduzer
