// TRechargeAccountForm: the Recharge Account dialog. Continue checks that the login can be sent
// as typed; the command parses the credits.
#pragma once

#include "commands/dialogs.h"
#include "forms/dealer_dialog.h"

class QLineEdit;

namespace reduzer {

class TRechargeAccountForm : public DealerDialog {
    Q_OBJECT
  public:
    explicit TRechargeAccountForm(QWidget* parent = nullptr);

    RechargeInput Input() const;

    QLineEdit* LoginEdit;
    QLineEdit* CreditsEdit;

  protected:
    bool ContinueBtnClick() override;
};

}  // namespace reduzer
