// The main window: its layout, the log memo with the activity mark, and the runner wiring of
// the command buttons (Stop, disabled buttons, status text, errors, closing while running).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "app/app_font.h"
#include "app/main_unit.h"
#include "commands/commands.h"
#include "gui/app_modal.h"
#include "platform/qt/qt_event_pump.h"
#include "support/pending_socket.h"

using namespace reduzer;
using reduzer::test::AnswerNextMessageBox;

namespace {

// Only the new-account dialog is scripted: newAccount is returned as the answer, an empty value
// acts as a cancelled dialog, and asked counts the calls. Every other dialog answers as if
// cancelled.
class FakeDialogs : public IDialogs {
  public:
    std::optional<NewAccountInput> newAccount;
    int asked = 0;

    std::optional<NewAccountInput> AskNewAccount() override {
        ++asked;
        return newAccount;
    }
    std::optional<RechargeInput> AskRecharge() override { return std::nullopt; }
    std::optional<ExtendSupportInput> AskExtendSupport() override { return std::nullopt; }
    std::optional<AddCreditsInput> AskAddCredits() override { return std::nullopt; }
    void ShowOwnAccounts(OwnAccountData&) override {}
};

// The members are built in the order they are declared, so form, dialogs, pump, stop, settings,
// files and own all exist before ctx binds references to them. Every socket the commands create is
// a PendingSocket, and credentials reads the form's fields at the moment they are asked for.
struct Fixture {
    TIForm form{8181};
    FakeDialogs dialogs;
    QtEventPump pump;
    StopFlag stop{false};
    ClientSettings settings;
    AppFiles files;
    OwnAccountData own;
    CommandContext ctx{.ui = form,
                       .dialogs = dialogs,
                       .pump = pump,
                       .stop = stop,
                       .settings = settings,
                       .files = files,
                       .makeSocket = [] { return std::make_unique<test::PendingSocket>(); },
                       .credentials = [this] { return form.Credentials(); },
                       .ownAccounts = own,
                       .boxSerialText = {}};

    // Tests that pass no runner get the real RunCommand; the others pass a lambda that records
    // what happens while a command runs.
    explicit Fixture(TIForm::Runner runner = &RunCommand) {
        form.SetCommandContext(&ctx, std::move(runner));
        form.show();
    }
    // Listed top to bottom, the order buttonsTopToBottom checks against the screen positions.
    QList<QPushButton*> buttons() const {
        return {form.CreateAccountBtn, form.RechargeAccountBtn, form.AddCreditsToSNBtn,
                form.ReceiveSoldInfo,  form.RenewReduzerBtn,    form.ReadBoxSerialBtn};
    }
};

// Copies the memo's lines into a QStringList for QCOMPARE.
QStringList MemoLines(const TIForm& form) {
    QStringList lines;
    for (int i = 0; i < form.MemoCount(); ++i) {
        lines << QString::fromStdString(form.MemoLine(i));
    }
    return lines;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test slot, so each window is built with the dealer font.
    void initTestCase() { UseDealerFont(); }

    // Checks a bare window with no command context: fixed size, since minimum and maximum are
    // equal, field limits, a masked password and an idle mark timer.
    void windowFrameAndFields() {
        TIForm form(8181);
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("REDUZER Dealer Admin Client. Version 1.08 [Server Port: 8181]"));
        QCOMPARE(form.minimumSize(), QSize(866, 380));
        QCOMPARE(form.maximumSize(), QSize(866, 380));
        QCOMPARE(form.MyMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(!form.MyMemo->isReadOnly());
        QVERIFY(form.MyMemo->toPlainText().isEmpty());
        QCOMPARE(form.LoginEdit->maxLength(), 63);
        QCOMPARE(form.PasswordEdit->maxLength(), 128);
        QCOMPARE(form.PasswordEdit->echoMode(), QLineEdit::Password);
        QCOMPARE(form.StatusText(), std::string());
        QCOMPARE(form.RotationManage->interval(), 100);
        QVERIFY(!form.RotationManage->isActive());
        QStringList labels;
        for (QLabel* l : form.findChildren<QLabel*>()) {
            labels << l->text();
        }
        QVERIFY(labels.contains(QStringLiteral("Login:")));
        QVERIFY(labels.contains(QStringLiteral("Password:")));
        // Tahoma is expected only where its font file is installed.
        if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
            QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Tahoma"));
        }
        form.show();
        // The memo sits above the login frame, the buttons to the right of both.
        const QRect memo(form.MyMemo->mapTo(&form, QPoint(0, 0)), form.MyMemo->size());
        const QRect login(form.LoginEdit->mapTo(&form, QPoint(0, 0)), form.LoginEdit->size());
        const QRect first(form.CreateAccountBtn->mapTo(&form, QPoint(0, 0)),
                          form.CreateAccountBtn->size());
        QVERIFY(memo.bottom() < login.top());
        QVERIFY(first.left() > memo.right());
        QVERIFY(form.MyStatus->geometry().top() >= login.bottom());
    }

    // glyph is the idle glyphIndex and fIndex the index the runner receives. fIndex does not
    // follow the button order; for example, Own Account Status is the fourth button but runs index
    // 0.
    void commandButtons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("glyph");
        QTest::addColumn<int>("fIndex");
        QTest::newRow("create") << "CreateAccountBtn"
                                << "Create Account" << 21 << 1;
        QTest::newRow("recharge") << "RechargeAccountBtn"
                                  << "Recharge Account" << 9 << 2;
        QTest::newRow("add credits") << "AddCreditsToSNBtn"
                                     << "Add Credits to TARN S/N " << 3 << 6;
        QTest::newRow("own status") << "ReceiveSoldInfo"
                                    << "Own Account Status" << 6 << 0;
        QTest::newRow("extend") << "RenewReduzerBtn"
                                << "Extend Support for S/N" << 3 << 4;
        QTest::newRow("read box") << "ReadBoxSerialBtn"
                                  << "Read Box S/N" << 2 << 5;
    }

    // Each button runs its command with the other five disabled and shows Stop meanwhile; a
    // click on Stop ends the wait within the slice it arrives in.
    void commandButtons() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, glyph);
        QFETCH(int, fIndex);

        int ranIndex = -1;
        QStringList enabledDuring;
        QString captionDuring;
        int glyphDuring = -1;
        int pumps = 0;
        int pumpsAtClick = -1;
        QPushButton* button = nullptr;
        // The lambda refers to f and button, but it runs only on the click below, after f is fully
        // built and button has been found.
        Fixture f([&](int index, CommandContext& ctx) {
            ranIndex = index;
            for (QPushButton* b : f.buttons()) {
                if (b->isEnabled()) {
                    enabledDuring << b->objectName();
                }
            }
            captionDuring = button->text();
            glyphDuring = button->property("glyphIndex").toInt();
            // Fires inside the pump loop below and clicks the same button, which now reads Stop;
            // pumpsAtClick records how many slices had run by then.
            QTimer::singleShot(30, [&] {
                pumpsAtClick = pumps;
                QTest::mouseClick(button, Qt::LeftButton);
            });
            // Capped at 500 slices of 10 ms, about 5 s, so a Stop that is never seen ends the loop
            // instead of hanging the test.
            while (!ctx.stop && pumps < 500) {
                ctx.pump.Pump(10);
                ++pumps;
            }
            return true;
        });
        button = f.form.findChild<QPushButton*>(name);
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->property("glyphIndex").toInt(), glyph);

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ranIndex, fIndex);
        QCOMPARE(enabledDuring, QStringList{name});
        QCOMPARE(captionDuring, QStringLiteral("&Stop"));
        QCOMPARE(glyphDuring, 20);
        QVERIFY(pumpsAtClick >= 0);
        // At most one slice may end after the click. For example, pumpsAtClick = 3 allows pumps =
        // 4: the slice in which the click arrives is the last one.
        QVERIFY2(pumps - pumpsAtClick <= 1, qPrintable(QString::number(pumps - pumpsAtClick)));
        // Idle again, with a fresh flag.
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->property("glyphIndex").toInt(), glyph);
        // The stop flag is cleared once the command ends, ready for the next command.
        QVERIFY(!f.stop);
        for (QPushButton* b : f.buttons()) {
            QVERIFY(b->isEnabled());
        }
    }

    // Enter on the focused button starts its command, and Enter on it again (now Stop) stops it.
    void enterOnAFocusedCommandButtonPressesIt_data() { commandButtons_data(); }
    void enterOnAFocusedCommandButtonPressesIt() {
        QFETCH(QString, name);
        QFETCH(int, fIndex);
        int ranIndex = -1;
        bool stopped = false;
        QPushButton* button = nullptr;
        Fixture f([&](int index, CommandContext& ctx) {
            ranIndex = index;
            // The second Return goes to the same button, which now shows Stop.
            QTimer::singleShot(20, [&] { QTest::keyClick(button, Qt::Key_Return); });
            for (int i = 0; i < 500 && !ctx.stop; ++i) {
                ctx.pump.Pump(10);
            }
            stopped = ctx.stop;
            return true;
        });
        button = f.form.findChild<QPushButton*>(name);
        // The button is given focus so that Return reaches it the way a user's keypress would.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(ranIndex, fIndex);
        QVERIFY(stopped);
        QVERIFY(!f.form.CommandRunning());
    }

    // The dealer's login and password must reach the server as typed: a character the code page
    // lacks starts no server command (reading the box needs neither).
    void credentialsOutsideTheCodePageStartNothing_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("error");
        QTest::newRow("login") << QStringLiteral("日本語") << "pw"
                               << "CreateAccountBtn"
                               << QStringLiteral(
                                      "The Login holds a character that the "
                                      "WINDOWS-1252 code page does not have: \"日\".");
        QTest::newRow("password") << "dealer" << QStringLiteral("Пароль") << "ReceiveSoldInfo"
                                  << QStringLiteral("The Password holds a character");
        QTest::newRow("read box needs neither") << QStringLiteral("日本語") << "pw"
                                                << "ReadBoxSerialBtn" << QString();
    }
    void credentialsOutsideTheCodePageStartNothing() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, button);
        QFETCH(QString, error);
        // The expected messages name WINDOWS-1252, so another configured code page would make them
        // wrong.
        if (qEnvironmentVariableIsSet("REDUZER_CODEPAGE")) {
            QSKIP("another code page is configured");
        }
        bool ran = false;
        // The assignment sets ran and also returns true to the caller.
        Fixture f([&](int, CommandContext&) { return ran = true; });
        f.form.LoginEdit->setText(login);
        f.form.PasswordEdit->setText(password);
        QString shown;
        const auto errorBox = AnswerNextMessageBox(&shown);
        QTest::mouseClick(f.form.findChild<QPushButton*>(button), Qt::LeftButton);
        // Only the read-box row runs its command, because reading the box uses neither field.
        QCOMPARE(ran, error.isEmpty());
        QVERIFY2(error.isEmpty() ? shown.isEmpty() : shown.startsWith(error), qPrintable(shown));
        QVERIFY(!f.form.CommandRunning());
    }

    // Stop pressed, then the command ends with an error (a file it could not write): the status
    // panel still says the dealer stopped it, and the error box follows.
    void aStoppedCommandEndingInAnErrorSaysStopped() {
        Fixture f([&](int, CommandContext& ctx) {
            // Inside RunStoppable, the second click on the same button presses Stop; after the
            // loop the command throws as if a file write had failed.
            return RunStoppable(ctx, [&]() -> bool {
                QTimer::singleShot(
                    20, [&] { QTest::mouseClick(f.form.RechargeAccountBtn, Qt::LeftButton); });
                for (int i = 0; i < 500 && !ctx.stop; ++i) {
                    ctx.pump.Pump(10);
                }
                throw std::runtime_error("Cannot write Accounts.txt.");
            });
        });
        QString text;
        const auto errorBox = AnswerNextMessageBox(&text);
        QTest::mouseClick(f.form.RechargeAccountBtn, Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("Cannot write Accounts.txt."));
        // The status still reports the stop even though the command ended with an error.
        QCOMPARE(f.form.StatusText(), std::string("Stopped by User."));
        QCOMPARE(f.form.RechargeAccountBtn->text(), QStringLiteral("Recharge Account"));
        QVERIFY(!f.stop);
    }

    void buttonsTopToBottom() {
        Fixture f;
        int lastY = -1;
        for (QPushButton* b : f.buttons()) {
            QVERIFY2(b->mapTo(&f.form, QPoint(0, 0)).y() > lastY, qPrintable(b->objectName()));
            lastY = b->mapTo(&f.form, QPoint(0, 0)).y();
            QVERIFY(!b->icon().isNull());
        }
    }

    // The real runner and connect step: Stop during the wait for the server.
    void stopWhileConnectingReportsTheStop() {
        Fixture f;
        f.dialogs.newAccount = NewAccountInput{"shop-07", "pw", "25", Permissions::Both};
        f.form.SetStatusText("old text");
        QStringList markedLines;
        QTimer::singleShot(350, [&] {
            markedLines = MemoLines(f.form);
            QTest::mouseClick(f.form.CreateAccountBtn, Qt::LeftButton);
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(f.form.CreateAccountBtn, Qt::LeftButton);
        // Stop must end the wait well before the 5 s limit.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(f.dialogs.asked, 1);
        // The mark turned on the step line while the connection was awaited.
        QCOMPARE(markedLines.size(), 1);
        // "Connecting to the Server..." is 27 characters, so a length of 28 means exactly one mark
        // character was appended at that moment.
        QVERIFY2(markedLines[0].startsWith(QStringLiteral("Connecting to the Server...")) &&
                     markedLines[0].size() == 28,
                 qPrintable(markedLines[0]));
        QCOMPARE(MemoLines(f.form), QStringList({"Connecting to the Server...ERROR",
                                                 "ERROR: Failed to Connect to the Server."}));
        QCOMPARE(f.form.StatusText(), std::string("Stopped by User."));
        QCOMPARE(f.form.CreateAccountBtn->text(), QStringLiteral("Create Account"));
        QVERIFY(!f.form.RotationManage->isActive());

        // The next command that ends normally (a cancelled dialog) leaves an empty status.
        f.dialogs.newAccount.reset();
        QTest::mouseClick(f.form.CreateAccountBtn, Qt::LeftButton);
        QCOMPARE(f.dialogs.asked, 2);
        QCOMPARE(f.form.MemoCount(), 0);
        QCOMPARE(f.form.StatusText(), std::string());
    }

    void commandErrorShowsTheBoxAndRestores() {
        // The runner adds a line, starts the mark and throws. The test then checks that the error
        // box shows the message, the button and its glyph are restored, the mark stops and the
        // line is kept.
        Fixture f([](int, CommandContext& ctx) -> bool {
            ctx.ui.MemoAdd("Working...");
            ctx.ui.StartActivityMark();
            throw std::runtime_error("Cannot create file \"Accounts.txt\".");
        });
        QString text;
        const auto errorBox = AnswerNextMessageBox(&text);
        QTest::mouseClick(f.form.RechargeAccountBtn, Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("Cannot create file \"Accounts.txt\"."));
        QCOMPARE(f.form.RechargeAccountBtn->text(), QStringLiteral("Recharge Account"));
        QCOMPARE(f.form.RechargeAccountBtn->property("glyphIndex").toInt(), 9);
        QVERIFY(f.form.CreateAccountBtn->isEnabled());
        QVERIFY(!f.form.RotationManage->isActive());
        QCOMPARE(MemoLines(f.form), QStringList{"Working..."});
        QVERIFY(!f.form.CommandRunning());
    }

    void closingWhileRunningStopsFirst() {
        bool stoppedInside = false;
        bool visibleInside = false;
        Fixture f([&](int, CommandContext& ctx) {
            // Closing the window while the command runs sets the stop flag first; the window is
            // still visible inside the runner and hidden only once the runner has returned.
            QTimer::singleShot(20, [&] { f.form.close(); });
            for (int i = 0; i < 500 && !ctx.stop; ++i) {
                ctx.pump.Pump(10);
            }
            stoppedInside = ctx.stop;
            visibleInside = f.form.isVisible();
            return true;
        });
        QTest::mouseClick(f.form.ReceiveSoldInfo, Qt::LeftButton);
        QVERIFY(stoppedInside);
        QVERIFY(visibleInside);
        QVERIFY(!f.form.isVisible());
    }

    void memoLines() {
        TIForm form(8080);
        QCOMPARE(form.MemoCount(), 0);
        QCOMPARE(form.MemoLine(0), std::string());
        form.MemoAdd("");
        QCOMPARE(form.MemoCount(), 1);  // one empty line is a line
        form.MemoAdd("Connecting to the Server...");
        form.MemoReplace(1, "Connecting to the Server...OK");
        form.MemoAdd("");
        form.MemoAdd(
            "25 credits are transfered to the REDUZER S/N = [FF.0000:0000-0000:0001] "
            "account, a line long enough to wrap in the memo without becoming two lines "
            "of the log, because lines are blocks, not rows on the screen.");
        QCOMPARE(form.MemoCount(), 4);
        QCOMPARE(form.MemoLine(1), std::string("Connecting to the Server...OK"));
        QCOMPARE(form.MemoLine(2), std::string());
        form.MemoReplace(7, "ignored");
        QCOMPARE(form.MemoCount(), 4);
        form.MemoClear();
        QCOMPARE(form.MemoCount(), 0);
        form.MemoAdd("ERROR: Failed to communicate with the Server.");
        QCOMPARE(form.MyMemo->toPlainText(),
                 QStringLiteral("ERROR: Failed to communicate with the Server."));
    }

    void activityMarkTurnsEvery100ms() {
        TIForm form(8080);
        form.MemoAdd("first");
        form.MemoAdd("Connecting to the Server...");
        QStringList seen;
        QElapsedTimer clock;
        // Each mark replacement fires textChanged; a line is recorded only when it differs from
        // the last one recorded, so each state appears once.
        connect(form.MyMemo, &QPlainTextEdit::textChanged, &form, [&] {
            const QString line = QString::fromStdString(form.MemoLine(1));
            if (seen.isEmpty() || seen.last() != line) {
                seen << line;
            }
        });
        clock.start();
        form.StartActivityMark();
        // Five states at 100 ms steps, with the first one tick after the start, take about 500 ms;
        // the 450 ms bound below leaves some slack.
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 5, 3000);
        const qint64 elapsed = clock.elapsed();
        form.StopActivityMark();
        const QString step = QStringLiteral("Connecting to the Server...");
        QCOMPARE(seen.mid(0, 5),
                 QStringList({step + "|", step + "/", step + "-", step + "\\", step + "|"}));
        QVERIFY2(elapsed >= 450, qPrintable(QString::number(elapsed)));
        // Stopping the mark puts the bare step text back and leaves the other lines as they were.
        QCOMPARE(form.MemoLine(1), step.toStdString());
        QCOMPARE(form.MemoLine(0), std::string("first"));
        QVERIFY(!form.RotationManage->isActive());
    }

    void confirmAsksYesOrNo_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("yes") << "Yes" << true;
        QTest::newRow("no") << "No" << false;
    }
    void confirmAsksYesOrNo() {
        QFETCH(QString, answer);
        QFETCH(bool, result);
        TIForm form(8080);
        form.show();
        QString text;
        const auto question = AnswerNextMessageBox(&text, answer);
        // The CRLF line ends passed to Confirm appear as plain newlines in the text of the box
        // that is shown.
        QCOMPARE(form.Confirm("You have 10 credits left.\r\nCost per one S/N is 5 credits.\r\n"
                              "\r\nContinue?"),
                 result);
        QCOMPARE(text,
                 QStringLiteral(
                     "You have 10 credits left.\nCost per one S/N is 5 credits.\n\nContinue?"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "app_main_window_test.moc"
