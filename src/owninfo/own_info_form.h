// TOwnInfoForm: the own account window. Lists the dealer's sub-accounts (position, login,
// credits total, used and left, permission) with the owner-drawn list view; read-only. Made
// once and hidden; the Own Account Status command reloads its rows and shows it modally.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>
#include <string>

#include "commands/dialogs.h"
#include "owninfo/cool_list_view.h"

class QBoxLayout;
class QFrame;
class QGroupBox;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QStandardItemModel;
class QStatusBar;

namespace reduzer {

class TOwnInfoForm : public QDialog {
    Q_OBJECT

  public:
    // The main window's glyph list, by index; empty icons when none is given.
    using GlyphProvider = std::function<QIcon(int index)>;
    // Receives a line for the main window's log memo.
    using MemoSink = std::function<void(const std::string& line)>;

    explicit TOwnInfoForm(QWidget* parent = nullptr, GlyphProvider glyphs = {});
    ~TOwnInfoForm() override;

    void SetMemoSink(MemoSink sink) { memoSink_ = std::move(sink); }

    // Points the rows at data.OwnDataBaseItems (one row per entry, already decoded), without
    // per-row storage. Keeps the cursor row index and does not refresh the list; data must stay
    // alive and unchanged while the window shows it.
    void ReloadCoolListViewWithReceivedDataBase(OwnAccountData& received);
    // Refreshes the list so its scroll range fits the rows, then shows the window modally.
    int ShowModal();

    TCoolListView* OwnCoolListView() const { return OwnCoolListView_; }
    const TCoolItemsList& OwnCoolItemsList() const { return OwnCoolItemsList_; }

    QWidget* ScrollBox00() const { return ScrollBox00_; }
    QWidget* PaintBox00() const { return PaintBox00_; }
    QScrollBar* ScrollBar00() const { return ScrollBar00_; }
    QHeaderView* HeaderControl00() const { return HeaderControl00_; }

    // The application-wide key hook: feeds key presses to the list while it has the focus and
    // consumes every one but Tab. Returns true when the key was handled.
    bool OnAppEventsMessage(QObject* receiver, QKeyEvent* key);
    void OnOwnDataBaseSelectionChange(int itemIndex, int button, int x, int y);
    void SearchButtonClick();

  private:
    // The window's controls, one builder per panel, called in this order.
    void BuildControls(const GlyphProvider& glyph);
    void BuildListBox(QBoxLayout* root);
    void BuildHeader(const GlyphProvider& glyph);
    void BuildRows();
    void BuildSearchStrip(QBoxLayout* root, const GlyphProvider& glyph);
    void BuildStatusBar(QBoxLayout* root);
    void BuildPopup(const GlyphProvider& glyph);
    void FormCreate();
    void OnHeaderSectionResized(int logicalIndex, int oldSize, int newSize);

    QGroupBox* GroupBox00_ = nullptr;
    QFrame* Panel00_ = nullptr;
    QWidget* ScrollBox00_ = nullptr;
    QHeaderView* HeaderControl00_ = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    QScrollBar* ScrollBar00_ = nullptr;
    QWidget* PaintBox00_ = nullptr;
    QPushButton* SearchButton_ = nullptr;
    QStatusBar* MyStatus_ = nullptr;
    QMenu* MyPopup_ = nullptr;

    TCoolListView* OwnCoolListView_ = nullptr;
    QObject* OwnAppEvents_ = nullptr;
    TCoolItemsList OwnCoolItemsList_;
    OwnAccountData noData_;  // what the rows show before the first download
    MemoSink memoSink_;
};

}  // namespace reduzer
