#include "forms/add_credits_to_box_form.h"

#include <QLineEdit>

#include "core/box_serial.h"
#include "core/credits.h"

namespace reduzer {

TAddCreditsToBoxForm::TAddCreditsToBoxForm(QWidget* parent)
    : DealerDialog(parent, QStringLiteral("Add credits to the specified REDUZER S/N Account"), 613,
                   168) {
    setObjectName(QStringLiteral("AddCreditsToBoxForm"));
    SerialNumberEdit = AddCaptionedEdit(this, QStringLiteral("The REDUZER's S/N:"),
                                        "SerialNumberEdit", 8, 10, 597, 63);
    SerialNumberEdit->setText(QStringLiteral("FF.0000:0000-0000:0000"));
    CreditsEdit =
        AddCaptionedEdit(this, QStringLiteral("Quantity of Credits to Add to this Account:"),
                         "CreditsEdit", 8, 58, 597, 63);
    PlaceButtons(605, 128);
    SerialNumberEdit->setFocus();
}

bool TAddCreditsToBoxForm::ContinueBtnClick() {
    const std::string serialText = SerialNumberEdit->text().toStdString();
    BoxSerial serial{};
    if (!ConvertStringSerialIntoBinarySerial(serialText, serial)) {
        ShowErrorBox(this, "Invalid Serial Number: \r\n[" + serialText + "]");
        return false;
    }
    const std::optional<std::int32_t> credits = ParseCredits(CreditsEdit->text().toStdString());
    if (!credits) {
        ShowErrorBox(this, "Invalid decimal Number in the Quantity of Credits to Add field.");
        return false;
    }
    result_ = AddCreditsInput{serial, *credits};
    return true;
}

}  // namespace reduzer
