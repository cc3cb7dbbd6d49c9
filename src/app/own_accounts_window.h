// A plain list of the own account database, shown until the owner-drawn own account window
// is part of the program.
#pragma once

#include <QDialog>

#include "commands/dialogs.h"

class QTreeWidget;

namespace reduzer {

class OwnAccountsWindow : public QDialog {
  public:
    explicit OwnAccountsWindow(QWidget* parent = nullptr);
    void Reload(const OwnAccountData& data);
    void ShowModal(OwnAccountData& data);

  private:
    QTreeWidget* list_;
};

}  // namespace reduzer
