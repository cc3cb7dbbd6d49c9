// TIForm: the main window. The log memo with its step lines and activity mark, the dealer's
// login and password, the status panel, and the six command buttons that the runner turns into
// stoppable commands. It is the desktop client's ICommandUi.
#pragma once

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "commands/command_context.h"
#include "core/command_ui.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace reduzer {

class TIForm : public QMainWindow, public ICommandUi {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 866;
    static constexpr int kClientHeight = 380;
    static constexpr int kMarkIntervalMs = 100;
    static const QString kCaption;
    static const QString kStopCaption;
    static const QString kStoppedByUser;

    // Runs command fIndex to its end (RunCommand in the program; tests put their own).
    using Runner = std::function<bool(int fIndex, CommandContext& ctx)>;

    explicit TIForm(std::uint16_t serverPort, QWidget* parent = nullptr);
    ~TIForm() override;

    void SetCommandContext(CommandContext* ctx, Runner runner);
    CommandContext* Context() const { return ctx_; }
    DealerCredentials Credentials() const;
    bool CommandRunning() const { return running_; }

    // The click of a command button: starts its command, or stops it while it runs.
    void AtLastCommonButtonFunctions(QPushButton* theBtn, const QString& bName, int imageIndex,
                                     int fIndex);

    // ICommandUi
    void MemoClear() override;
    void MemoAdd(const std::string& line) override;
    int MemoCount() const override;
    std::string MemoLine(int index) const override;
    void MemoReplace(int index, const std::string& line) override;
    void StartActivityMark() override;
    void StopActivityMark() override;
    std::string StatusText() const override;
    void SetStatusText(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void ShowError(const std::string& text) override;

    QPlainTextEdit* MyMemo;
    QLineEdit* LoginEdit;
    QLineEdit* PasswordEdit;
    QStatusBar* MyStatus;
    QLabel* MyStatusPanel;
    QPushButton* CreateAccountBtn;
    QPushButton* RechargeAccountBtn;
    QPushButton* AddCreditsToSNBtn;
    QPushButton* ReceiveSoldInfo;
    QPushButton* RenewReduzerBtn;
    QPushButton* ReadBoxSerialBtn;
    QTimer* RotationManage;

  protected:
    // Closing while a command runs stops it first; the window closes when it has returned.
    void closeEvent(QCloseEvent* event) override;

  private:
    struct CommandButton {
        QPushButton* button;
        QString idleCaption;  // saved at creation, read by the runner
        int idleGlyph;
        int fIndex;
    };

    // The window's panels, built in this order by the constructor.
    void BuildMemo(QWidget* central, QBoxLayout* left);
    void BuildLogin(QWidget* central, QBoxLayout* left);
    void BuildButtons(QWidget* central, QBoxLayout* columns);
    void BuildStatusBar();
    QPushButton* AddCommandButton(const char* name, const QString& caption, int glyph, int fIndex);
    void RotationManageTimer();

    std::vector<CommandButton> buttons_;
    bool memoEmpty_ = true;  // no line added since the last clear
    int markLine_ = -1;
    QString markText_;
    int markPhase_ = 0;
    CommandContext* ctx_ = nullptr;
    Runner runner_;
    bool running_ = false;
    bool closeRequested_ = false;
};

}  // namespace reduzer
