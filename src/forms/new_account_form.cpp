#include "forms/new_account_form.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>

#include "commands/typed_text.h"
#include "core/password_gen.h"

namespace reduzer {

namespace {

const QString kPasswordLead = QStringLiteral("Password (create custom one or");
const QString kPasswordGap = QString(45, QLatin1Char(' '));

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int maxLength, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    edit->setGeometry(geometry);
    return edit;
}

QRadioButton* AddRadio(QWidget* parent, const char* name, const QString& text, int y) {
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    radio->setGeometry(12, y, 136, 19);
    return radio;
}

}  // namespace

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

TNewAccountForm::TNewAccountForm(QWidget* parent)
    : DealerDialog(parent, QStringLiteral("Create New Account"), 612, 222) {
    setObjectName(QStringLiteral("NewAccountForm"));

    auto* details = new QGroupBox(QStringLiteral(" New Account Details "), this);
    details->setGeometry(8, 6, 432, 165);
    AddLabel(details, QStringLiteral("Login (63 characters maximum):"), 12, 20);
    LoginEdit = AddEdit(details, "LoginEdit", 63, QRect(12, 36, 408, 21));

    QLabel* passwordLabel =
        AddLabel(details, kPasswordLead + kPasswordGap + QStringLiteral("):"), 12, 66);
    passwordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    Label4 = new ClickLabel(QStringLiteral("click HERE to autogenerate"), details);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont linkFont = Label4->font();
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    QPalette linkPalette = Label4->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(linkPalette);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->adjustSize();
    {
        // Over the gap, so the label line reads as one sentence.
        const QFontMetrics fm(passwordLabel->font());
        const int gapStart = fm.horizontalAdvance(kPasswordLead + QLatin1Char(' '));
        const int gapWidth = fm.horizontalAdvance(kPasswordGap) - fm.horizontalAdvance(u' ') * 2;
        const int x = passwordLabel->x() + gapStart + std::max(0, (gapWidth - Label4->width()) / 2);
        Label4->move(x, passwordLabel->y());
    }
    connect(Label4, &ClickLabel::clicked, this, &TNewAccountForm::Label4Click);
    PasswordEdit = AddEdit(details, "PasswordEdit", 128, QRect(12, 82, 352, 21));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    // The dealer may check a typed or generated password before the account is made.
    ShowPasswordBtn = new QToolButton(details);
    ShowPasswordBtn->setObjectName(QStringLiteral("ShowPasswordBtn"));
    ShowPasswordBtn->setText(QStringLiteral("Show"));
    ShowPasswordBtn->setCheckable(true);
    ShowPasswordBtn->setGeometry(368, 82, 52, 21);
    connect(ShowPasswordBtn, &QToolButton::toggled, this, [this](bool shown) {
        PasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        ShowPasswordBtn->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });

    AddLabel(details, QStringLiteral("Quantity of Credits to Assign to this Account:"), 12, 112);
    CreditsEdit = AddEdit(details, "CreditsEdit", 63, QRect(12, 128, 408, 21));

    auto* permissions = new QGroupBox(QStringLiteral(" Permissions "), this);
    permissions->setGeometry(448, 6, 156, 100);
    RermissionsResell =
        AddRadio(permissions, "RermissionsResell", QStringLiteral("Resell only"), 22);
    PermissionsValidate =
        AddRadio(permissions, "PermissionsValidate", QStringLiteral("Validate only"), 46);
    PermissionsBoth =
        AddRadio(permissions, "PermissionsBoth", QStringLiteral("Both Resell and Validate"), 70);
    PermissionsBoth->setChecked(true);

    PlaceButtons(604, 184);
    LoginEdit->setFocus();
}

void TNewAccountForm::Label4Click() {
    PasswordEdit->setText(QString::fromStdString(GeneratePassword()));
}

void TNewAccountForm::showEvent(QShowEvent* event) {
    ShowPasswordBtn->setChecked(false);
    DealerDialog::showEvent(event);
}

bool TNewAccountForm::ContinueBtnClick() {
    std::string problem =
        TypedTextProblem(LoginEdit->text().toStdString(), "Login", kLoginMaxBytes);
    if (problem.empty()) {
        problem =
            TypedTextProblem(PasswordEdit->text().toStdString(), "Password", kPasswordMaxBytes);
    }
    if (!problem.empty()) {
        ShowErrorBox(this, problem);
        return false;
    }
    return true;
}

NewAccountInput TNewAccountForm::Input() const {
    NewAccountInput input;
    input.login = LoginEdit->text().toStdString();
    input.password = PasswordEdit->text().toStdString();
    input.credits = CreditsEdit->text().toStdString();
    input.permissions = RermissionsResell->isChecked()     ? Permissions::ResellOnly
                        : PermissionsValidate->isChecked() ? Permissions::ValidateOnly
                                                           : Permissions::Both;
    return input;
}

}  // namespace reduzer
