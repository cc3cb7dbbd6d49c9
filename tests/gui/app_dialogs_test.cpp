// The dealer dialogs driven like a dealer would: typing, clicking, the error boxes of the
// checks, and what each dialog hands its command.
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app/qt_dialogs.h"
#include "core/box_serial.h"
#include "forms/add_credits_to_box_form.h"
#include "forms/new_account_form.h"
#include "forms/prolong_form.h"
#include "forms/recharge_account_form.h"
#include "gui/app_modal.h"
#include "support/box_serials.h"

using namespace reduzer;
using reduzer::test::AnswerNextMessageBox;
using reduzer::test::Serial;
using reduzer::test::WhenModalShows;

namespace {

// Looks at every descendant QLabel and accepts only an exact match of the whole text.
bool HasLabel(QWidget* dialog, const QString& text) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return true;
        }
    }
    return false;
}

// Key presses for ASCII text; the test keyboard has no other keys, so the rest is inserted.
void Type(QLineEdit* edit, const QString& text) {
    // Clearing first makes the typed text replace any default, such as the
    // "FF.0000:0000-0000:0000" already in the serial edits.
    edit->clear();
    for (QChar c : text) {
        // For "pässword", "p", "s" and the rest are key clicks, while "ä" is inserted straight
        // into the edit.
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            edit->insert(QString(c));
        }
    }
}

}  // namespace

// init and cleanup give each test function a new main window and QtDialogs. dir_ lives as long as
// the test object, so each data row of prolongListFile rewrites the same "list.txt".
class DialogsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<QtDialogs> dialogs_;
    QTemporaryDir dir_;

    // Writes the bytes exactly as given, CR or LF included, and returns the full path for
    // SetListName.
    QString writeList(const char* name, const QByteArray& content) {
        const QString path = dir_.filePath(QLatin1String(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Opens the prolong dialog, selects the list, enters path, presses Continue once; returns
    // the error box text (empty when the dialog closed) and the dialog's answer.
    QString continueWithList(const QString& path, std::optional<ExtendSupportInput>& answer) {
        QString error;
        // The callback is set up before AskExtendSupport, the call that shows the dialog. It runs
        // against the dialog while AskExtendSupport waits. The returned handle stays alive until
        // this function returns.
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            auto* form = qobject_cast<TProlongForm*>(modal);
            QTest::mouseClick(form->SelectedListOfSerials, Qt::LeftButton);
            form->SetListName(path);
            // The box raised by a failed check is answered, and its text is captured into error.
            // If no box appears, error stays empty.
            const auto errorBox = AnswerNextMessageBox(&error);
            form->ContinueBtn->click();
            // A failed check leaves the dialog open. Cancel then closes it so that
            // AskExtendSupport can return, which it does without an answer.
            if (form->isVisible()) {
                form->ReceiveSoldInfo->click();
            }
        });
        answer = dialogs_->AskExtendSupport();
        return error;
    }

    // Shows dialog `which` (0 create, 1 recharge, 2 extend, 3 add credits) with valid fields,
    // presses Enter on its child `focused`; true when it closed with Continue.
    bool enterOn(int which, const QString& focused) {
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            // Only the fields named CreditsEdit get a value. Every other field keeps its default
            // text, so the Continue rows expect those defaults to pass the checks.
            for (QLineEdit* edit : modal->findChildren<QLineEdit*>(QStringLiteral("CreditsEdit"))) {
                edit->setText(QStringLiteral("5"));
            }
            QWidget* target = modal->findChild<QWidget*>(focused);
            // QVERIFY leaves only the lambda on failure. The test still records the failure.
            QVERIFY(target != nullptr);
            target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(target, Qt::Key_Return);
            if (modal->isVisible()) {  // Enter did nothing: leave without Continue
                qobject_cast<DealerDialog*>(modal)->ReceiveSoldInfo->click();
            }
        });
        // The dialog is selected by the same which index that the data rows use.
        switch (which) {
            case 0:
                return dialogs_->AskNewAccount().has_value();
            case 1:
                return dialogs_->AskRecharge().has_value();
            case 2:
                return dialogs_->AskExtendSupport().has_value();
            default:
                return dialogs_->AskAddCredits().has_value();
        }
    }

  private slots:
    // For each of the four dialogs, Enter on Cancel cancels and Enter on Continue continues. Enter
    // in an edit or on a radio button falls through to Continue, the default button.
    // "RermissionsResell" is the widget's actual object name.
    void enterPressesTheFocusedButtonElseContinue_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("continued");
        const char* names[] = {"create", "recharge", "extend", "add credits"};
        for (int which = 0; which < 4; ++which) {
            QTest::addRow("%s, Cancel", names[which]) << which << "ReceiveSoldInfo" << false;
            QTest::addRow("%s, Continue", names[which]) << which << "ContinueBtn" << true;
        }
        QTest::newRow("create, login edit") << 0 << "LoginEdit" << true;
        QTest::newRow("create, radio button") << 0 << "RermissionsResell" << true;
        QTest::newRow("recharge, credits edit") << 1 << "CreditsEdit" << true;
        QTest::newRow("extend, serial edit") << 2 << "SerialNumberEdit" << true;
        QTest::newRow("add credits, serial edit") << 3 << "SerialNumberEdit" << true;
    }
    void enterPressesTheFocusedButtonElseContinue() {
        QFETCH(int, which);
        QFETCH(QString, focused);
        QFETCH(bool, continued);
        QCOMPARE(enterOn(which, focused), continued);
    }

    // The password shows only while the dealer asks for it; Enter on the focused toggle flips it.
    void newAccountPasswordShowHide() {
        // The form is shown directly rather than through AskNewAccount, so no modal loop runs and
        // the test drives it inline.
        TNewAccountForm& f = dialogs_->NewAccountForm();
        f.show();
        f.PasswordEdit->setText(QStringLiteral("pw-42"));
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Password);
        QTest::mouseClick(f.ShowPasswordBtn, Qt::LeftButton);
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Normal);
        QCOMPARE(f.PasswordEdit->displayText(), QStringLiteral("pw-42"));
        f.ShowPasswordBtn->setFocus(Qt::TabFocusReason);
        // Enter on the focused toggle flips the echo mode back to Password, just as a click would.
        QTest::keyClick(f.ShowPasswordBtn, Qt::Key_Return);
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Password);
        QVERIFY(f.isVisible());  // Enter on the toggle did not press Continue
        // Shown when the dialog closes, hidden again when it opens next.
        QTest::mouseClick(f.ShowPasswordBtn, Qt::LeftButton);
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Normal);
        // Hiding and showing the form again resets the echo to Password and the toggle's text to
        // "Show", even though the password was visible when the form was hidden.
        f.hide();
        f.show();
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Password);
        QCOMPARE(f.ShowPasswordBtn->text(), QStringLiteral("Show"));
        f.hide();
    }

    // Text the code page lacks would reach the server as "?": the dialog says so and stays open.
    void typedTextOutsideTheCodePageKeepsTheDialogOpen_data() {
        // Each row types text with no ASCII characters into a single field of the create or
        // recharge dialog.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("create login") << 0 << "LoginEdit" << QStringLiteral("Привет") << "Login";
        QTest::newRow("create password")
            << 0 << "PasswordEdit" << QStringLiteral("中文字") << "Password";
        QTest::newRow("recharge login") << 1 << "LoginEdit" << QStringLiteral("日本語") << "Login";
    }
    void typedTextOutsideTheCodePageKeepsTheDialogOpen() {
        QFETCH(int, which);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, fieldName);
        QString error;
        bool stayedOpen = false;
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            auto* form = qobject_cast<DealerDialog*>(modal);
            // Every line edit gets "5" first, so the only field that can fail a check is the one
            // typed into next.
            for (QLineEdit* edit : modal->findChildren<QLineEdit*>()) {
                edit->setText(QStringLiteral("5"));
            }
            Type(modal->findChild<QLineEdit*>(field), text);
            const auto errorBox = AnswerNextMessageBox(&error);
            form->ContinueBtn->click();
            // Visibility is read right after Continue and before Cancel closes the dialog.
            stayedOpen = form->isVisible();
            form->ReceiveSoldInfo->click();
        });
        const bool continued = which == 0 ? dialogs_->AskNewAccount().has_value()
                                          : dialogs_->AskRecharge().has_value();
        QVERIFY(!continued);
        QVERIFY(stayedOpen);
        // For "Привет" the message must start "The Login holds a character that the " and quote
        // its first character, "П".
        QVERIFY2(error.startsWith(QStringLiteral("The ") + fieldName +
                                  QStringLiteral(" holds a character that the ")),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("code page does not have: \"") + text.left(1) +
                                QStringLiteral("\"")),
                 qPrintable(error));
    }

    // Runs before each test function, while cleanup runs after each one. cleanup releases dialogs_
    // before window_, the window it was built with.
    void init() {
        window_ = std::make_unique<QMainWindow>();
        dialogs_ = std::make_unique<QtDialogs>(window_.get(), nullptr);
    }
    void cleanup() {
        dialogs_.reset();
        window_.reset();
    }

    // A minimum size equal to the maximum size means the frame cannot be resized. Each size is
    // compared exactly as written.
    void framesAreFixedWithTheirCaptions_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("size");
        QTest::newRow("create") << 0 << "Create New Account" << QSize(612, 222);
        QTest::newRow("recharge") << 1 << "Recharge Specified Account" << QSize(613, 168);
        QTest::newRow("extend") << 2 << "Transfer Credits to the REDUZER Account..."
                                << QSize(617, 207);
        QTest::newRow("add credits")
            << 3 << "Add credits to the specified REDUZER S/N Account" << QSize(613, 168);
    }
    void framesAreFixedWithTheirCaptions() {
        QFETCH(int, which);
        QFETCH(QString, caption);
        QFETCH(QSize, size);
        // The order of this array matches the which column: 0 create, 1 recharge, 2 extend, 3 add
        // credits.
        DealerDialog* forms[] = {&dialogs_->NewAccountForm(), &dialogs_->RechargeAccountForm(),
                                 &dialogs_->ProlongForm(), &dialogs_->AddCreditsToBoxForm()};
        DealerDialog* form = forms[which];
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->minimumSize(), size);
        QCOMPARE(form->maximumSize(), size);
        // Neither a close button nor a system menu flag is set, and the form is not shown before
        // it is asked for.
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(!form->isVisible());
        QCOMPARE(form->ContinueBtn->text(), QStringLiteral("Continue"));
        QVERIFY(form->ContinueBtn->isDefault());
        // The glyphIndex properties are only compared to the values set on the buttons.
        QCOMPARE(form->ContinueBtn->property("glyphIndex").toInt(), 39);
        QCOMPARE(form->ReceiveSoldInfo->text(), QStringLiteral("&Cancel"));
        QCOMPARE(form->ReceiveSoldInfo->property("glyphIndex").toInt(), 20);
        QVERIFY(!form->ContinueBtn->icon().isNull());
    }

    void newAccountFormLayout() {
        TNewAccountForm& f = dialogs_->NewAccountForm();
        QVERIFY(HasLabel(&f, QStringLiteral("Login (63 characters maximum):")));
        // The 45 spaces leave a gap inside the password label, and the "autogenerate" link Label4
        // is placed over that gap.
        QVERIFY(HasLabel(&f, QStringLiteral("Password (create custom one or") + QString(45, ' ') +
                                 QStringLiteral("):")));
        QVERIFY(HasLabel(&f, QStringLiteral("Quantity of Credits to Assign to this Account:")));
        QCOMPARE(f.Label4->text(), QStringLiteral("click HERE to autogenerate"));
        QVERIFY(f.Label4->font().underline());
        QCOMPARE(f.Label4->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(f.LoginEdit->maxLength(), 63);
        QCOMPARE(f.PasswordEdit->maxLength(), 128);
        QCOMPARE(f.PasswordEdit->echoMode(), QLineEdit::Password);
        QCOMPARE(f.CreditsEdit->maxLength(), 63);
        QCOMPARE(f.RermissionsResell->text(), QStringLiteral("Resell only"));
        QCOMPARE(f.PermissionsValidate->text(), QStringLiteral("Validate only"));
        QCOMPARE(f.PermissionsBoth->text(), QStringLiteral("Both Resell and Validate"));
        QVERIFY(f.PermissionsBoth->isChecked());
        QStringList groups;
        for (QGroupBox* g : f.findChildren<QGroupBox*>()) {
            groups << g->title();
        }
        QCOMPARE(groups, QStringList({" New Account Details ", " Permissions "}));
        // The link sits inside the label's gap, clear of its text on both sides.
        QLabel* passwordLabel = f.findChild<QLabel*>(QStringLiteral("PasswordLabel"));
        const QFontMetrics fm(passwordLabel->font());
        // leadEnd is the x where the text before the gap ends, and tailStart is the x where "):"
        // begins. The link's right edge may overrun tailStart by one pixel.
        const int leadEnd = passwordLabel->x() +
                            fm.horizontalAdvance(QStringLiteral("Password (create custom one or"));
        const int tailStart = passwordLabel->x() + passwordLabel->width() -
                              fm.horizontalAdvance(QStringLiteral("):"));
        QVERIFY(f.Label4->x() >= leadEnd);
        QVERIFY2(f.Label4->x() + f.Label4->sizeHint().width() <= tailStart + 1,
                 qPrintable(QStringLiteral("%1 %2")
                                .arg(f.Label4->x() + f.Label4->sizeHint().width())
                                .arg(tailStart)));
        QCOMPARE(f.Label4->y(), passwordLabel->y());
    }

    // These integers are compared with the underlying value of Permissions after the cast in the
    // test below.
    void newAccountTypedValuesAndPermission_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("permissions");
        QTest::newRow("resell") << "RermissionsResell" << 1;
        QTest::newRow("validate") << "PermissionsValidate" << 2;
        QTest::newRow("both") << "PermissionsBoth" << 3;
    }
    // Continue must hand back the login, password and credits exactly as typed. " 25" keeps its
    // leading space, because credits is still text at this point. "pässword" must match the UTF-8
    // literal.
    void newAccountTypedValuesAndPermission() {
        QFETCH(QString, radio);
        QFETCH(int, permissions);
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            auto* f = qobject_cast<TNewAccountForm*>(modal);
            Type(f->LoginEdit, QStringLiteral("shop-07"));
            Type(f->PasswordEdit, QStringLiteral("pässword"));
            Type(f->CreditsEdit, QStringLiteral(" 25"));
            QTest::mouseClick(f->findChild<QRadioButton*>(radio), Qt::LeftButton);
            QTest::keyClick(f->CreditsEdit, Qt::Key_Return);  // Continue is the default button
        });
        const std::optional<NewAccountInput> input = dialogs_->AskNewAccount();
        QVERIFY(input.has_value());
        QCOMPARE(input->login, std::string("shop-07"));
        QCOMPARE(input->password, std::string("pässword"));
        QCOMPARE(input->credits, std::string(" 25"));
        QCOMPARE(static_cast<int>(input->permissions), permissions);
    }

    // The same recharge form is opened three times. First it is cancelled by click, then by
    // Escape, then it is continued. The text typed on the first opening survives both cancels, and
    // it is what Continue finally returns.
    void cancelGivesNothingAndTextsStay() {
        const auto firstOpening = WhenModalShows([](QWidget* modal) {
            auto* f = qobject_cast<TRechargeAccountForm*>(modal);
            Type(f->LoginEdit, QStringLiteral("shop-07"));
            Type(f->CreditsEdit, QStringLiteral("10"));
            f->ReceiveSoldInfo->click();
        });
        QVERIFY(!dialogs_->AskRecharge().has_value());
        QString loginSeen;
        const auto secondOpening = WhenModalShows([&](QWidget* modal) {
            auto* f = qobject_cast<TRechargeAccountForm*>(modal);
            loginSeen = f->LoginEdit->text();
            QTest::keyClick(f, Qt::Key_Escape);  // Escape cancels too
        });
        QVERIFY(!dialogs_->AskRecharge().has_value());
        QCOMPARE(loginSeen, QStringLiteral("shop-07"));
        const auto thirdOpening = WhenModalShows([](QWidget* modal) {
            qobject_cast<TRechargeAccountForm*>(modal)->ContinueBtn->click();
        });
        const std::optional<RechargeInput> input = dialogs_->AskRecharge();
        QVERIFY(input.has_value());
        QCOMPARE(input->login, std::string("shop-07"));
        QCOMPARE(input->credits, std::string("10"));
    }

    void rechargeFormLabels() {
        TRechargeAccountForm& f = dialogs_->RechargeAccountForm();
        QVERIFY(HasLabel(&f, QStringLiteral("Account Login to Recharge (Note: This Account had to "
                                            "be opened by You earlier):")));
        QVERIFY(HasLabel(&f, QStringLiteral("Quantity of Credits to Add to this Account:")));
        QCOMPARE(f.LoginEdit->maxLength(), 63);
        QCOMPARE(f.CreditsEdit->maxLength(), 63);
    }

    // Twenty clicks on the link must produce 20 different passwords. Each one is 30 to 50
    // characters long, and every character lies between '!' and 'z'.
    void autogeneratedPasswordIsPrintableAndFresh() {
        TNewAccountForm& f = dialogs_->NewAccountForm();
        f.show();
        QSet<QString> seen;
        for (int i = 0; i < 20; ++i) {
            QTest::mouseClick(f.Label4, Qt::LeftButton);
            const QString password = f.PasswordEdit->text();
            QVERIFY2(password.size() >= 30 && password.size() <= 50, qPrintable(password));
            for (QChar c : password) {
                QVERIFY2(c >= QLatin1Char('!') && c <= QLatin1Char('z'), qPrintable(password));
            }
            seen.insert(password);
        }
        QCOMPARE(seen.size(), 20);
        f.hide();
    }

    void prolongEnabledStatesFollowTheChoice() {
        TProlongForm& f = dialogs_->ProlongForm();
        f.show();
        QVERIFY(f.SelectedOneSerial->isChecked());
        // check(true) expects only the single-serial controls enabled, and check(false) expects
        // only the list controls enabled.
        const auto check = [&](bool one) {
            QCOMPARE(f.Label1->isEnabled(), one);
            QCOMPARE(f.SerialNumberEdit->isEnabled(), one);
            QCOMPARE(f.Label2->isEnabled(), !one);
            QCOMPARE(f.ListNameEdit->isEnabled(), !one);
            QCOMPARE(f.SelectListFile->isEnabled(), !one);
            QCOMPARE(f.SelectListFilePanel->isEnabled(), !one);
        };
        check(true);
        QTest::mouseClick(f.SelectedListOfSerials, Qt::LeftButton);
        check(false);
        QTest::mouseClick(f.SelectedOneSerial, Qt::LeftButton);
        check(true);
        f.hide();
        // The defaults are read after the form is hidden: a serial of "FF.0000:0000-0000:0000"
        // with a maximum length of 63, and the form's DefaultListName.
        QCOMPARE(f.SerialNumberEdit->text(), QStringLiteral("FF.0000:0000-0000:0000"));
        QCOMPARE(f.SerialNumberEdit->maxLength(), 63);
        QCOMPARE(f.ListNameEdit->text(), TProlongForm::DefaultListName());
        QCOMPARE(f.SelectListFile->text(), QStringLiteral("..."));
        QVERIFY(
            HasLabel(&f, QStringLiteral("The REDUZER's S/N to be Extended for support services:")));
        QVERIFY(HasLabel(
            &f, QStringLiteral("The List of REDUZER S/Ns to be Extended for support services:")));
        QCOMPARE(f.SelectedOneSerial->text(), QStringLiteral("Extend support for a one Serial"));
        QCOMPARE(f.SelectedListOfSerials->text(),
                 QStringLiteral("Extend support for list of Serials"));
    }

    // The first serial has only two digits in its last group. It is refused, and the dialog stays
    // open. The second has surrounding spaces, lower case and its "-" and ":" swapped, yet it is
    // accepted as "1A.0203:0405-0607:0809".
    void prolongInvalidSerialKeepsTheDialogOpen() {
        QString error;
        bool stillOpen = false;
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            auto* f = qobject_cast<TProlongForm*>(modal);
            QTest::mouseClick(f->SelectedOneSerial, Qt::LeftButton);
            Type(f->SerialNumberEdit, QStringLiteral("FF.0000:0000-0000:00"));
            const auto errorBox = AnswerNextMessageBox(&error);
            f->ContinueBtn->click();
            stillOpen = f->isVisible();
            Type(f->SerialNumberEdit, QStringLiteral(" 1a.0203-0405:0607-0809 "));
            f->ContinueBtn->click();
        });
        const std::optional<ExtendSupportInput> input = dialogs_->AskExtendSupport();
        QCOMPARE(error, QStringLiteral("Invalid Serial Number: \n[FF.0000:0000-0000:00]"));
        QVERIFY(stillOpen);
        QVERIFY(input.has_value());
        QCOMPARE(input->serials.size(), std::size_t(1));
        QVERIFY(input->serials[0] == Serial("1A.0203:0405-0607:0809"));
    }

    void prolongListFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");  // %1 stands for the path
        QTest::addColumn<int>("serials");
        QTest::newRow("blank line 2") << QByteArray(
                                             "01.0000:0000-0000:0001\r\n\r\n"
                                             "\t01.0000:0000-0000:0003  \r\n"
                                             "01.0000:0000-0000:0004\r\n")
                                      << QString() << 3;
        QTest::newRow("invalid line 5")
            << QByteArray("01.0000:0000-0000:0001\n\n01.0000:0000-0000:0003\n  \n x1 \n")
            << QStringLiteral("Invalid Serial in Line (5): \n[x1]") << 0;
        QTest::newRow("no serial at all") << QByteArray("\r\n  \r\n") << QString() << 0;
    }
    void prolongListFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(int, serials);
        const QString path = writeList("list.txt", content);
        std::optional<ExtendSupportInput> input;
        QCOMPARE(continueWithList(path, input), error);
        // An answer exists exactly when no error box appeared.
        QCOMPARE(input.has_value(), error.isEmpty());
        if (input) {
            QCOMPARE(int(input->serials.size()), serials);
            // Only the three-serial row checks a position. Its second entry comes from the
            // tab-indented third line, so that line was trimmed.
            if (serials == 3) {
                QVERIFY(input->serials[1] == Serial("01.0000:0000-0000:0003"));
            }
        }
    }

    // A missing file and an empty path give the same message. For the empty path, the brackets are
    // empty.
    void prolongMissingListFile_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << dir_.filePath(QStringLiteral("absent.txt"));
        QTest::newRow("empty path") << QString();
    }
    void prolongMissingListFile() {
        QFETCH(QString, path);
        std::optional<ExtendSupportInput> input;
        QCOMPARE(continueWithList(path, input),
                 QStringLiteral("The specified list file is not found: \n[") + path +
                     QStringLiteral("]"));
        QVERIFY(!input.has_value());
    }

    // The path is 5 + 100 + 9 = 114 characters long. Set through SetListName, it must come back
    // whole in the edit.
    void prolongChosenPathMayBeLongerThanTyping() {
        TProlongForm& f = dialogs_->ProlongForm();
        const QString longPath =
            QStringLiteral("/tmp/") + QString(100, QLatin1Char('d')) + QStringLiteral("/list.txt");
        f.SetListName(longPath);
        QCOMPARE(f.ListNameEdit->text(), longPath);
    }

    // Credits are checked as a decimal number. "5 " with a trailing space fails, as does an empty
    // field. A "G" in the serial fails the serial check instead.
    void addCreditsChecks_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("credits");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad serial") << "FF.0000:0000-0000:000G"
                                    << "5"
                                    << "Invalid Serial Number: \n[FF.0000:0000-0000:000G]";
        QTest::newRow("bad credits")
            << "FF.0000:0000-0000:0001"
            << "5 "
            << "Invalid decimal Number in the Quantity of Credits to Add field.";
        QTest::newRow("empty credits")
            << "FF.0000:0000-0000:0001"
            << ""
            << "Invalid decimal Number in the Quantity of Credits to Add field.";
    }
    void addCreditsChecks() {
        QFETCH(QString, serial);
        QFETCH(QString, credits);
        QFETCH(QString, error);
        QString seen;
        bool stillOpen = false;
        const auto dialog = WhenModalShows([&](QWidget* modal) {
            auto* f = qobject_cast<TAddCreditsToBoxForm*>(modal);
            Type(f->SerialNumberEdit, serial);
            Type(f->CreditsEdit, credits);
            const auto errorBox = AnswerNextMessageBox(&seen);
            f->ContinueBtn->click();
            stillOpen = f->isVisible();
            f->ReceiveSoldInfo->click();
        });
        QVERIFY(!dialogs_->AskAddCredits().has_value());
        QCOMPARE(seen, error);
        QVERIFY(stillOpen);
    }

    // The defaults are checked before the dialog opens. The lower-case serial is then accepted in
    // upper case. Here credits is a number, and "-5" passes as -5.
    void addCreditsAccepted() {
        TAddCreditsToBoxForm& form = dialogs_->AddCreditsToBoxForm();
        QCOMPARE(form.SerialNumberEdit->text(), QStringLiteral("FF.0000:0000-0000:0000"));
        QVERIFY(form.CreditsEdit->text().isEmpty());
        QVERIFY(HasLabel(&form, QStringLiteral("The REDUZER's S/N:")));
        QVERIFY(HasLabel(&form, QStringLiteral("Quantity of Credits to Add to this Account:")));
        const auto dialog = WhenModalShows([](QWidget* modal) {
            auto* f = qobject_cast<TAddCreditsToBoxForm*>(modal);
            Type(f->SerialNumberEdit, QStringLiteral("ab.cdef:0123-4567:89AB"));
            Type(f->CreditsEdit, QStringLiteral("-5"));
            f->ContinueBtn->click();
        });
        const std::optional<AddCreditsInput> input = dialogs_->AskAddCredits();
        QVERIFY(input.has_value());
        QVERIFY(input->serial == Serial("AB.CDEF:0123-4567:89AB"));
        QCOMPARE(input->credits, -5);
    }
};

// QTEST_MAIN creates the application and runs every private slot, with init and cleanup around
// each one. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "app_dialogs_test.moc"
