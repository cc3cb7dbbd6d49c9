#include "app/main_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "commands/commands.h"
#include "commands/typed_text.h"
#include "forms/dealer_dialog.h"
#include "forms/glyph_images.h"
#include "reduzer_config.h"

namespace reduzer {

const QString TIForm::kCaption =
    QStringLiteral("REDUZER Dealer Admin Client. Version " REDUZER_VERSION);
const QString TIForm::kStopCaption = QStringLiteral("&Stop");
const QString TIForm::kStoppedByUser = QStringLiteral("Stopped by User.");

namespace {

// A memo line is one block: line breaks inside a line start new lines, as they would in a
// plain text log.
QString MemoText(const std::string& utf8) {
    QString text = QString::fromStdString(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The cost question sits in the middle of the screen, not of the window.
class CentredMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

QFrame* NewFrame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

}  // namespace

TIForm::TIForm(std::uint16_t serverPort, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("IForm"));
    setWindowTitle(kCaption + QStringLiteral(" [Server Port: ") + QString::number(serverPort) +
                   QStringLiteral("]"));

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(8, 8, 8, 6);
    columns->setSpacing(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    columns->addLayout(left, 1);
    BuildMemo(central, left);
    BuildLogin(central, left);
    BuildButtons(central, columns);
    setCentralWidget(central);
    BuildStatusBar();

    RotationManage = new QTimer(this);
    RotationManage->setObjectName(QStringLiteral("RotationManage"));
    RotationManage->setInterval(kMarkIntervalMs);
    connect(RotationManage, &QTimer::timeout, this, &TIForm::RotationManageTimer);

    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(s->availableGeometry().center());
        move(area.topLeft());
    }
    LoginEdit->setFocus();
}

// The log memo, filling the left column above the login.
void TIForm::BuildMemo(QWidget* central, QBoxLayout* left) {
    QFrame* memoFrame = NewFrame(central, "MemoFrame");
    auto* memoLayout = new QVBoxLayout(memoFrame);
    memoLayout->setContentsMargins(6, 6, 6, 6);
    MyMemo = new QPlainTextEdit(memoFrame);
    MyMemo->setObjectName(QStringLiteral("MyMemo"));
    MyMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MyMemo->setUndoRedoEnabled(false);
    memoLayout->addWidget(MyMemo);
    left->addWidget(memoFrame, 1);
}

// The dealer's login and password in one row.
void TIForm::BuildLogin(QWidget* central, QBoxLayout* left) {
    QFrame* loginFrame = NewFrame(central, "LoginFrame");
    auto* loginLayout = new QGridLayout(loginFrame);
    loginLayout->setContentsMargins(10, 8, 10, 8);
    loginLayout->setHorizontalSpacing(8);
    LoginEdit = new QLineEdit(loginFrame);
    LoginEdit->setObjectName(QStringLiteral("LoginEdit"));
    LoginEdit->setMaxLength(63);
    PasswordEdit = new QLineEdit(loginFrame);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setMaxLength(128);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    auto* loginLabel = new QLabel(QStringLiteral("Login:"), loginFrame);
    loginLabel->setBuddy(LoginEdit);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), loginFrame);
    passwordLabel->setBuddy(PasswordEdit);
    loginLayout->addWidget(loginLabel, 0, 0);
    loginLayout->addWidget(LoginEdit, 0, 1);
    loginLayout->addItem(new QSpacerItem(16, 1), 0, 2);
    loginLayout->addWidget(passwordLabel, 0, 3);
    loginLayout->addWidget(PasswordEdit, 0, 4);
    left->addWidget(loginFrame);
}

// The six command buttons, in a column on the right.
void TIForm::BuildButtons(QWidget* central, QBoxLayout* columns) {
    QFrame* buttonFrame = NewFrame(central, "ButtonFrame");
    buttonFrame->setFixedWidth(184);
    auto* buttonLayout = new QVBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(8, 8, 8, 8);
    buttonLayout->setSpacing(8);
    columns->addWidget(buttonFrame);
    CreateAccountBtn =
        AddCommandButton("CreateAccountBtn", QStringLiteral("Create Account"), 21, kCreateAccount);
    RechargeAccountBtn = AddCommandButton("RechargeAccountBtn", QStringLiteral("Recharge Account"),
                                          9, kRechargeAccount);
    AddCreditsToSNBtn = AddCommandButton(
        "AddCreditsToSNBtn", QStringLiteral("Add Credits to TARN S/N "), 3, kAddCreditsToBox);
    ReceiveSoldInfo = AddCommandButton("ReceiveSoldInfo", QStringLiteral("Own Account Status"), 6,
                                       kOwnAccountStatus);
    RenewReduzerBtn = AddCommandButton("RenewReduzerBtn", QStringLiteral("Extend Support for S/N"),
                                       3, kExtendSupport);
    ReadBoxSerialBtn =
        AddCommandButton("ReadBoxSerialBtn", QStringLiteral("Read Box S/N"), 2, kReadBoxSerial);
    for (const CommandButton& b : buttons_) {
        b.button->setParent(buttonFrame);
        b.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        buttonLayout->addWidget(b.button);
    }
}

// The status bar with its one text panel.
void TIForm::BuildStatusBar() {
    MyStatus = new QStatusBar(this);
    MyStatus->setObjectName(QStringLiteral("MyStatus"));
    MyStatus->setSizeGripEnabled(false);
    MyStatusPanel = new QLabel(MyStatus);
    MyStatusPanel->setObjectName(QStringLiteral("MyStatusPanel"));
    MyStatus->addWidget(MyStatusPanel, 1);
    setStatusBar(MyStatus);
}

TIForm::~TIForm() = default;

QPushButton* TIForm::AddCommandButton(const char* name, const QString& caption, int glyph,
                                      int fIndex) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(true);  // Enter on the focused button presses it
    GlyphImages::Shared().ApplyTo(button, glyph);
    buttons_.push_back(CommandButton{button, caption, glyph, fIndex});
    const CommandButton saved = buttons_.back();
    connect(button, &QPushButton::clicked, this, [this, saved] {
        AtLastCommonButtonFunctions(saved.button, saved.idleCaption, saved.idleGlyph, saved.fIndex);
    });
    return button;
}

void TIForm::SetCommandContext(CommandContext* ctx, Runner runner) {
    ctx_ = ctx;
    runner_ = std::move(runner);
}

DealerCredentials TIForm::Credentials() const {
    return DealerCredentials{LoginEdit->text().toStdString(), PasswordEdit->text().toStdString()};
}

void TIForm::AtLastCommonButtonFunctions(QPushButton* theBtn, const QString& bName, int imageIndex,
                                         int fIndex) {
    if (theBtn->text() != bName) {
        // The button shows "&Stop": this click came in while its command waits.
        if (ctx_ != nullptr) {
            ctx_->stop = true;
        }
        return;
    }
    if (ctx_ == nullptr || !runner_ || running_) {
        return;
    }
    if (fIndex != kReadBoxSerial) {
        // Sent otherwise, they would be another login or password than the dealer's.
        if (const std::string problem = CredentialsProblem(Credentials()); !problem.empty()) {
            ShowError(problem);
            return;
        }
    }
    running_ = true;
    ctx_->stop = false;
    for (const CommandButton& b : buttons_) {
        if (b.button != theBtn) {
            b.button->setEnabled(false);
        }
    }
    GlyphImages::Shared().ApplyTo(theBtn, GlyphImages::kStop);
    theBtn->setText(kStopCaption);

    std::string error;
    bool failed = false;
    try {
        runner_(fIndex, *ctx_);
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    } catch (...) {
        failed = true;
        error = "Unknown error.";
    }
    if (failed) {
        // The runner did not get to its closing steps.
        StopActivityMark();
        SetStatusText(ctx_->stop ? kStoppedByUser.toStdString() : std::string());
    }

    GlyphImages::Shared().ApplyTo(theBtn, imageIndex);
    theBtn->setText(bName);
    ctx_->stop = false;
    for (const CommandButton& b : buttons_) {
        b.button->setEnabled(true);
    }
    running_ = false;
    if (failed) {
        ShowError(error);
    }
    if (closeRequested_) {
        close();
    }
}

void TIForm::closeEvent(QCloseEvent* event) {
    if (running_) {
        closeRequested_ = true;
        if (ctx_ != nullptr) {
            ctx_->stop = true;
        }
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TIForm::MemoClear() {
    MyMemo->clear();
    memoEmpty_ = true;
}

void TIForm::MemoAdd(const std::string& line) {
    if (MemoCount() == 0) {
        MyMemo->setPlainText(MemoText(line));
    } else {
        QTextCursor cursor(MyMemo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(MemoText(line));
    }
    memoEmpty_ = false;
    MyMemo->verticalScrollBar()->setValue(MyMemo->verticalScrollBar()->maximum());
}

int TIForm::MemoCount() const {
    // A cleared memo has no lines; a memo holding one empty line added by a command has one.
    if (memoEmpty_ && MyMemo->document()->isEmpty()) {
        return 0;
    }
    return MyMemo->document()->blockCount();
}

std::string TIForm::MemoLine(int index) const {
    if (index < 0 || index >= MemoCount()) {
        return {};
    }
    return MyMemo->document()->findBlockByNumber(index).text().toStdString();
}

void TIForm::MemoReplace(int index, const std::string& line) {
    if (index < 0 || index >= MemoCount()) {
        return;
    }
    QTextCursor cursor(MyMemo->document()->findBlockByNumber(index));
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(MemoText(line));
}

void TIForm::StartActivityMark() {
    StopActivityMark();
    markLine_ = MemoCount() - 1;
    markText_ = QString::fromStdString(MemoLine(markLine_));
    markPhase_ = 0;
    RotationManage->start();
}

void TIForm::RotationManageTimer() {
    static const char kMarks[] = {'|', '/', '-', '\\'};
    const char mark = kMarks[markPhase_];
    if (++markPhase_ > 3) {
        markPhase_ = 0;
    }
    MemoReplace(markLine_, (markText_ + QLatin1Char(mark)).toStdString());
    QCoreApplication::processEvents();
}

void TIForm::StopActivityMark() {
    if (!RotationManage->isActive()) {
        return;
    }
    RotationManage->stop();
    MemoReplace(markLine_, markText_.toStdString());
}

std::string TIForm::StatusText() const {
    return MyStatusPanel->text().toStdString();
}

void TIForm::SetStatusText(const std::string& text) {
    MyStatusPanel->setText(QString::fromStdString(text));
}

bool TIForm::Confirm(const std::string& text) {
    CentredMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), DisplayText(text),
                          QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void TIForm::ShowError(const std::string& text) {
    ShowErrorBox(this, text);
}

}  // namespace reduzer
