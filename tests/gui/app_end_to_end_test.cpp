// The desktop client end to end: the dealer types into the main window and the dialogs, and the
// commands run over QtClientSocket and QtEventPump against a real reduzer-accountd.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>

#include "app/dealer_admin_app.h"
#include "app/main_unit.h"
#include "forms/add_credits_to_box_form.h"
#include "forms/new_account_form.h"
#include "forms/prolong_form.h"
#include "gui/app_modal.h"
#include "support/accountd_process.h"
#include "support/temp_dir.h"

namespace reduzer::test {
namespace {

using Lines = std::vector<std::string>;

// The serial registered with --expired in SetUpTestSuite; the extend-support test renews it and
// expects the memo's transfer line to quote it exactly.
constexpr char kExpired[] = "01.0000:0000-0000:0001";
// Serial registered without flags; only the wrong-password test types it, and that command stops
// at the connect step before the serial matters.
constexpr char kTopUp[] = "01.0000:0000-0000:0004";

class DesktopClient : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so every test talks to the same server: the dealer, both
    // serials and the price of 5 are set through the admin calls before Start, and anything a test
    // changes on the server is still there for the tests after it.
    static void SetUpTestSuite() {
        server_ = new AccountdProcess(REDUZER_ACCOUNTD_PATH);
        server_->AddDealer("dealer", "secret", 1000);
        server_->Admin({"add-box", kExpired, "--expired"});
        server_->Admin({"add-box", kTopUp});
        server_->Admin({"set-price", "5"});
        server_->Start();
    }
    // Runs once after the last test; the pointer is reset so the static never refers to a deleted
    // process.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Each test builds a new app over its own TempDir, so Accounts.txt and the log start empty per
    // test, while the server stays shared. The credentials are typed here so every command runs as
    // the dealer unless a test replaces them.
    void SetUp() override {
        ClientSettings settings;
        settings.host = "127.0.0.1";
        // Port and client keys come from the running server, so SetUpTestSuite must have called
        // Start before any SetUp.
        settings.port = server_->port();
        settings.keys = server_->clientKeys();
        settings.dataDir = data_.path();
        app_ = std::make_unique<DealerAdminApp>(settings);
        form().show();
        QTest::keyClicks(form().LoginEdit, QStringLiteral("dealer"));
        QTest::keyClicks(form().PasswordEdit, QStringLiteral("secret"));
    }

    TIForm& form() const { return app_->Form(); }
    // Copies the memo into a vector of strings so a whole log can be compared with one EXPECT_EQ.
    Lines memo() const {
        Lines lines;
        for (int i = 0; i < form().MemoCount(); ++i) {
            lines.push_back(form().MemoLine(i));
        }
        return lines;
    }
    // Clears first so the typed text replaces whatever the dialog had prefilled rather than being
    // appended to it.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Shared by all tests and owned by the suite hooks; defined below the class.
    static AccountdProcess* server_;
    TempDir data_;
    std::unique_ptr<DealerAdminApp> app_;
};

AccountdProcess* DesktopClient::server_ = nullptr;

TEST_F(DesktopClient, CreateAccountWithAGeneratedPassword) {
    QString password;
    // The callback runs on the next modal window to open, which is the dialog the button click
    // brings up; the handle is held until the test ends.
    const auto dialog = WhenModalShows([&](QWidget* modal) {
        auto* f = qobject_cast<TNewAccountForm*>(modal);
        Type(f->LoginEdit, QStringLiteral("gui-shop"));
        // The test reads PasswordEdit only after this click, so the password it later expects in
        // Accounts.txt is whatever the dialog holds at that point.
        QTest::mouseClick(f->Label4, Qt::LeftButton);
        password = f->PasswordEdit->text();
        Type(f->CreditsEdit, QStringLiteral("$19"));
        QTest::mouseClick(f->PermissionsValidate, Qt::LeftButton);
        QTest::mouseClick(f->ContinueBtn, Qt::LeftButton);
    });
    // The assertions run right after this click returns, so the whole command, dialog included,
    // has finished by then.
    QTest::mouseClick(form().CreateAccountBtn, Qt::LeftButton);
    EXPECT_EQ(memo(), (Lines{"Connecting to the Server...OK", "Creating Specified Account...OK"}));
    EXPECT_EQ(form().StatusText(), "");
    // One line per account, with three tabs between the fields and a CRLF ending.
    EXPECT_EQ(ReadFile(data_ / "Accounts.txt"),
              "Login: gui-shop\t\t\tPassword: " + password.toStdString() + "\r\n");
    // The log names the account and its credits ($19) but never shows the password.
    const std::string log = ReadFile(data_ / "reduzer-dealer-admin.txt");
    EXPECT_NE(log.find("Created New Account: Login - [gui-shop], Password - [********], "
                       "Credits: 25\r\n"),
              std::string::npos);
    // The password captured from the dialog must not appear anywhere in the log.
    EXPECT_EQ(log.find(password.toStdString()), std::string::npos);
}

// Accounts.txt refused (a link in its place): the account exists, and the error box is the one
// place that still shows its password.
TEST_F(DesktopClient, AnUnwritableAccountsFileShowsThePasswordInTheErrorBox) {
    // The link points to a file that does not exist; the check on elsewhere.txt below shows the
    // client wrote nothing through the link.
    std::filesystem::create_symlink(data_ / "elsewhere.txt", data_ / "Accounts.txt");
    bool hiddenAtFirst = false;
    const auto dialog = WhenModalShows([&](QWidget* modal) {
        auto* f = qobject_cast<TNewAccountForm*>(modal);
        Type(f->LoginEdit, QStringLiteral("gui-lost"));
        Type(f->PasswordEdit, QStringLiteral("kept-secret-7"));
        // Read after typing, so it checks that the typed password stays masked in the dialog.
        hiddenAtFirst = f->PasswordEdit->echoMode() == QLineEdit::Password;
        Type(f->CreditsEdit, QStringLiteral("3"));
        QTest::mouseClick(f->ContinueBtn, Qt::LeftButton);
    });
    QString error;
    // Set up before the click, because the error box opens while the click is still being handled;
    // its text is copied into error.
    const auto errorBox = AnswerNextMessageBox(&error);
    QTest::mouseClick(form().CreateAccountBtn, Qt::LeftButton);
    EXPECT_TRUE(hiddenAtFirst);
    EXPECT_EQ(memo(), (Lines{"Connecting to the Server...OK", "Creating Specified Account...OK"}));
    EXPECT_NE(error.indexOf(QStringLiteral("Login: gui-lost\n")), -1) << error.toStdString();
    EXPECT_NE(error.indexOf(QStringLiteral("Password: kept-secret-7\n")), -1);
    EXPECT_NE(error.indexOf(QStringLiteral("Accounts.txt: the file is a symbolic link")), -1);
    EXPECT_FALSE(std::filesystem::exists(data_ / "elsewhere.txt"));
    // The caption is back from Stop to its idle text, so the command ended even though the file
    // write failed.
    EXPECT_EQ(form().CreateAccountBtn->text(), QStringLiteral("Create Account"));
}

TEST_F(DesktopClient, ExtendSupportAfterTheCostQuestion) {
    QString question;
    const auto dialog = WhenModalShows([&](QWidget* modal) {
        auto* f = qobject_cast<TProlongForm*>(modal);
        // Selects the single-serial mode before the serial is typed into its field.
        QTest::mouseClick(f->SelectedOneSerial, Qt::LeftButton);
        Type(f->SerialNumberEdit, QLatin1String(kExpired));
        QTest::mouseClick(f->ContinueBtn, Qt::LeftButton);
    });
    // Answers Yes to the cost question; the 5 credits quoted in it are the price set in
    // SetUpTestSuite.
    const auto box = AnswerNextMessageBox(&question, QStringLiteral("Yes"));
    QTest::mouseClick(form().RenewReduzerBtn, Qt::LeftButton);
    EXPECT_NE(question.indexOf(QStringLiteral("Cost per one S/N is 5 credits.\n")), -1)
        << question.toStdString();
    // The memo holds an empty line between the step line and the transfer line.
    EXPECT_EQ(memo(), (Lines{"Connecting to the Server...OK", "Extending Subscriptions...OK", "",
                             "5 credits are transfered to the REDUZER S/N = "
                             "[01.0000:0000-0000:0001] account."}));
}

TEST_F(DesktopClient, OwnAccountStatusShowsTheOwnAccountWindow) {
    QString title;
    const auto window = WhenModalShows([&](QWidget* modal) {
        title = modal->windowTitle();
        // Closing the window from the callback lets the modal wait end, so the click returns and
        // the test continues.
        modal->close();
    });
    QTest::mouseClick(form().ReceiveSoldInfo, Qt::LeftButton);
    EXPECT_EQ(title.toStdString(), "Own Account Information");
    EXPECT_EQ(memo(), (Lines{"Connecting to the Server...OK",
                             "Receiving information from the Server...OK"}));
    // The own-account window is hidden again once it has been closed.
    EXPECT_FALSE(app_->OwnAccounts().isVisible());
}

TEST_F(DesktopClient, WrongPasswordShowsTheServersMessage) {
    // setText replaces the "secret" typed in SetUp, so the login is refused.
    form().PasswordEdit->setText(QStringLiteral("wrong"));
    const auto dialog = WhenModalShows([](QWidget* modal) {
        auto* f = qobject_cast<TAddCreditsToBoxForm*>(modal);
        Type(f->SerialNumberEdit, QLatin1String(kTopUp));
        Type(f->CreditsEdit, QStringLiteral("7"));
        QTest::mouseClick(f->ContinueBtn, Qt::LeftButton);
    });
    QTest::mouseClick(form().AddCreditsToSNBtn, Qt::LeftButton);
    const Lines lines = memo();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Connecting to the Server...ERROR");
    // rfind with position 0 matches only at the start, so this checks that the line begins with
    // "ERROR: ".
    EXPECT_EQ(lines[1].rfind("ERROR: ", 0), 0u) << lines[1];
    // The error must be the server's own reply rather than the text shown when no connection is
    // made.
    EXPECT_NE(lines[1], "ERROR: Failed to Connect to the Server.");
}

}  // namespace
}  // namespace reduzer::test

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is already chosen; it is set before QApplication is
    // built, so it applies even when the tests are only listed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");  // also when ctest lists the tests
    }
    // QApplication must exist before any test creates a widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
