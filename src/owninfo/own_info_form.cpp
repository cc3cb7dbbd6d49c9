/*
 * Builds the own-account dialog and wires it to the owner-drawn list. The builders lay out a group
 * box, a sunken panel and a focusable scroll box that holds the header, the paint box and the
 * scroll bar, and FormCreate then hands those four widgets to a TCoolListView. Rows are not
 * copied: ReloadCoolListViewWithReceivedDataBase describes only the first record and sets
 * RowStride, so row i reads the record i * sizeof(OwnAccountRecord) bytes further on. An
 * application-wide event filter sends key presses to the list while the scroll box has the focus.
 * The header's resize signal holds each column at its minimum width.
 */
#include "owninfo/own_info_form.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QVBoxLayout>
#include <array>
#include <limits>
#include <new>

#include "owninfo/virtual_keys.h"

namespace reduzer {

namespace {

// One list column. Its caption and glyph index feed the header, width is the starting section
// size, minimumWidth is enforced by OnHeaderSectionResized, and type is copied into
// TCoolItemsList::Types.
struct ColumnSpec {
    const char* caption;
    int width;
    int minimumWidth;  // 0: none
    int glyph;
    std::uint32_t type;
};

// The entries' order is the column order. Index j must match Values[j] in
// ReloadCoolListViewWithReceivedDataBase and Types[j] in FormCreate.
constexpr std::array<ColumnSpec, 6> kColumns{{
    {"Position", 80, 50, 40, kCoolColumnUnsigned},
    {"User Name", 200, 0, 12, kCoolColumnLogin},
    {"Credits Total", 110, 0, 32, kCoolColumnUnsigned},
    {"Credits Used", 110, 50, 38, kCoolColumnUnsigned},
    {"Credits Left", 110, 0, 44, kCoolColumnUnsigned},
    {"Permisions", 2000, 50, 48, kCoolColumnText},
}};
// The index of the column that points at UserName (Values[1]). It is the only column with its own
// colour for selected rows.
constexpr std::size_t kUserNameColumn = 1;
constexpr int kSearchGlyph = 29;
constexpr int kResetFirmwareGlyph = 32;
constexpr int kMarkForRepairGlyph = 12;

// Listed in TCoolColoredItem's field order: cursor normal, cursor selected, other normal, other
// selected.
constexpr TCoolColoredItem kRowColors{
    qRgb(0xFF, 0xFF, 0xFF),  // cursor row
    qRgb(0xFF, 0xFF, 0x00),  // cursor row, selected
    qRgb(0x60, 0x60, 0x60),  // other rows
    qRgb(0x00, 0x00, 0xFF),  // other rows, selected
};
constexpr QRgb kUserNameSelected = qRgb(0xFF, 0x00, 0x00);

// Sent to the memo sink when sizing the row description throws std::bad_alloc.
constexpr char kAllocationFailed[] =
    "ERROR: Access Violation when setting Length for Dinamic Array.";

// Sees every event of the application; hands key presses to the window's hook.
class AppEventsHook : public QObject {
  public:
    // Parented to the form, so it is destroyed with it. Installed on qApp, so it sees events sent
    // to every object, not only this window's.
    explicit AppEventsHook(TOwnInfoForm* form) : QObject(form), form_(form) {
        qApp->installEventFilter(this);
    }

  protected:
    // Returning true consumes the key press. Every other event type passes on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            return form_->OnAppEventsMessage(watched, static_cast<QKeyEvent*>(event));
        }
        return false;
    }

  private:
    TOwnInfoForm* form_;
};

}  // namespace

// Replaces a missing provider with one that returns empty icons, so the builders can call glyph()
// without checking it first.
TOwnInfoForm::TOwnInfoForm(QWidget* parent, GlyphProvider glyphs) : QDialog(parent) {
    if (!glyphs) {
        glyphs = [](int) { return QIcon(); };
    }
    BuildControls(glyphs);
    FormCreate();
}

TOwnInfoForm::~TOwnInfoForm() {
    // The hook and the list view go before the widgets they watch.
    delete OwnAppEvents_;
    delete OwnCoolListView_;
}

void TOwnInfoForm::BuildControls(const GlyphProvider& glyph) {
    setObjectName(QStringLiteral("OwnInfoForm"));
    setWindowTitle(QStringLiteral("Own Account Information"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(865, 390);

    // The order is required: BuildListBox makes ScrollBox00_, which the header and rows are
    // parented to, and BuildRows puts the header made by BuildHeader into its layout.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    BuildListBox(root);
    BuildHeader(glyph);
    BuildRows();
    BuildSearchStrip(root, glyph);
    BuildStatusBar(root);
    BuildPopup(glyph);
}

// The group box, its sunken panel and the scroll box inside, which holds the list.
void TOwnInfoForm::BuildListBox(QBoxLayout* root) {
    GroupBox00_ = new QGroupBox(QStringLiteral(" Own Account DataBase "), this);
    GroupBox00_->setObjectName(QStringLiteral("GroupBox00"));
    // An extra layout with margins insets the group box from the window edges. Its stretch of 1
    // gives the list all the height the search strip and status bar leave free.
    auto* aroundGroup = new QVBoxLayout;
    aroundGroup->setContentsMargins(8, 8, 7, 9);
    aroundGroup->addWidget(GroupBox00_);
    root->addLayout(aroundGroup, 1);

    Panel00_ = new QFrame(GroupBox00_);
    Panel00_->setObjectName(QStringLiteral("Panel00"));
    Panel00_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel00_->setLineWidth(1);
    auto* inGroup = new QVBoxLayout(GroupBox00_);
    inGroup->setContentsMargins(8, 8, 7, 9);
    inGroup->addWidget(Panel00_);

    auto* scrollBox = new QFrame(Panel00_);
    scrollBox->setFrameStyle(QFrame::NoFrame);
    ScrollBox00_ = scrollBox;
    ScrollBox00_->setObjectName(QStringLiteral("ScrollBox00"));
    // The scroll box is the only focusable part of the list. OnAppEventsMessage forwards keys only
    // while it holds the focus.
    ScrollBox00_->setFocusPolicy(Qt::StrongFocus);
    // Paints its own background, so a moving scroll bar (which the style draws translucent)
    // repaints the list's container beneath it, not every frame of the window.
    ScrollBox00_->setAutoFillBackground(true);
    auto* inPanel = new QVBoxLayout(Panel00_);
    inPanel->setContentsMargins(0, 0, 0, 0);
    inPanel->addWidget(ScrollBox00_);
}

// The header control: the list's columns, their captions, glyphs and widths.
void TOwnInfoForm::BuildHeader(const GlyphProvider& glyph) {
    HeaderControl00_ = new QHeaderView(Qt::Horizontal, ScrollBox00_);
    HeaderControl00_->setObjectName(QStringLiteral("HeaderControl00"));
    // A model with no rows and one column per kColumns entry. It exists only to carry the header
    // captions and icons, and it is owned by the header.
    headerModel_ = new QStandardItemModel(0, static_cast<int>(kColumns.size()), HeaderControl00_);
    for (std::size_t j = 0; j < kColumns.size(); ++j) {
        headerModel_->setHorizontalHeaderItem(
            static_cast<int>(j),
            new QStandardItem(glyph(kColumns[j].glyph), QString::fromLatin1(kColumns[j].caption)));
    }
    HeaderControl00_->setModel(headerModel_);
    HeaderControl00_->setFixedHeight(23);
    HeaderControl00_->setFocusPolicy(Qt::NoFocus);
    HeaderControl00_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without stretching, sections keep the widths they are given, so the 2000-pixel last column
    // runs past the view instead of being fitted to it.
    HeaderControl00_->setStretchLastSection(false);
    HeaderControl00_->setHighlightSections(false);
    // Qt's own minimum is turned off so that the per-column minimums in kColumns are the only
    // limit applied.
    HeaderControl00_->setMinimumSectionSize(0);
    HeaderControl00_->setSectionResizeMode(QHeaderView::Interactive);
    for (std::size_t j = 0; j < kColumns.size(); ++j) {
        HeaderControl00_->resizeSection(static_cast<int>(j), kColumns[j].width);
    }
    // Before the list view connects, so a column held at its minimum repaints at that width.
    connect(HeaderControl00_, &QHeaderView::sectionResized, this,
            &TOwnInfoForm::OnHeaderSectionResized);
}

// The paint box that shows the rows and the scroll bar beside it, under the header.
void TOwnInfoForm::BuildRows() {
    // The scroll bar and the paint box take no focus, so clicking them leaves the keyboard focus
    // on the scroll box.
    ScrollBar00_ = new QScrollBar(Qt::Vertical, ScrollBox00_);
    ScrollBar00_->setObjectName(QStringLiteral("ScrollBar00"));
    ScrollBar00_->setFixedWidth(17);
    ScrollBar00_->setFocusPolicy(Qt::NoFocus);

    PaintBox00_ = new QWidget(ScrollBox00_);
    PaintBox00_->setObjectName(QStringLiteral("PaintBox00"));
    PaintBox00_->setFocusPolicy(Qt::NoFocus);

    auto* inBox = new QVBoxLayout(ScrollBox00_);
    inBox->setContentsMargins(0, 0, 0, 0);
    inBox->setSpacing(0);
    inBox->addWidget(HeaderControl00_);
    auto* rows = new QHBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The paint box takes all the width beside the 17-pixel scroll bar.
    rows->addWidget(PaintBox00_, 1);
    rows->addWidget(ScrollBar00_);
    inBox->addLayout(rows, 1);
}

// The strip under the list with the (hidden) search button.
void TOwnInfoForm::BuildSearchStrip(QBoxLayout* root, const GlyphProvider& glyph) {
    auto* strip = new QWidget(this);
    strip->setFixedHeight(13);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    SearchButton_ =
        new QPushButton(glyph(kSearchGlyph), QStringLiteral("Search for Account"), strip);
    SearchButton_->setObjectName(QStringLiteral("SearchButton"));
    // The button is disabled and hidden, so the 13-pixel strip only adds space. Ctrl+F reaches
    // SearchButtonClick directly.
    SearchButton_->setEnabled(false);
    SearchButton_->setVisible(false);
    SearchButton_->setAutoDefault(false);
    connect(SearchButton_, &QPushButton::clicked, this, &TOwnInfoForm::SearchButtonClick);
    stripLayout->addWidget(SearchButton_);
    stripLayout->addStretch(1);
    root->addWidget(strip);
}

void TOwnInfoForm::BuildStatusBar(QBoxLayout* root) {
    MyStatus_ = new QStatusBar(this);
    MyStatus_->setObjectName(QStringLiteral("MyStatus"));
    auto* panel = new QLabel(MyStatus_);
    panel->setFixedWidth(50);
    MyStatus_->addWidget(panel);
    root->addWidget(MyStatus_);
}

// Kept for the window's design; nothing opens it and its entries do nothing.
void TOwnInfoForm::BuildPopup(const GlyphProvider& glyph) {
    MyPopup_ = new QMenu(this);
    MyPopup_->setObjectName(QStringLiteral("MyPopup"));
    QAction* serial = MyPopup_->addAction(QStringLiteral("S/N: FF.FFFF:FFFF-FFFF:FFFF"));
    serial->setObjectName(QStringLiteral("SNItem"));
    serial->setEnabled(false);
    MyPopup_->addSeparator();
    MyPopup_->addAction(glyph(kResetFirmwareGlyph), QStringLiteral("Reset Firmware Version Status"))
        ->setObjectName(QStringLiteral("ResetFirmwareVersionStatusItem"));
    MyPopup_
        ->addAction(glyph(kMarkForRepairGlyph),
                    QStringLiteral("Mark Current S/N For CPLD Repair Firmware"))
        ->setObjectName(QStringLiteral("MarkForRepairItem"));
}

void TOwnInfoForm::FormCreate() {
    OwnCoolListView_ = new TCoolListView(this, ScrollBox00_, PaintBox00_, ScrollBar00_,
                                         HeaderControl00_, 14, QStringLiteral("Consolas"));
    OwnCoolListView_->SetOnSelectionChange([this](int itemIndex, int button, int x, int y) {
        OnOwnDataBaseSelectionChange(itemIndex, button, x, y);
    });
    // Set before the first Refresh, because the list view's row metrics only take a new
    // RowHeightIncrease when Refresh runs.
    OwnCoolListView_->SetRowHeightIncrease(2);
    OwnCoolListView_->SetBottomTextMargin(0);

    OwnAppEvents_ = new AppEventsHook(this);

    // Types gets one entry per header section, in kColumns order, as the list view expects.
    OwnCoolItemsList_.Count = 0;
    OwnCoolItemsList_.Types.clear();
    for (const ColumnSpec& column : kColumns) {
        OwnCoolItemsList_.Types.push_back(column.type);
    }

    // No list is bound yet, so the cursor becomes -1. The selection handler is also called
    // directly with -1.
    OwnCoolListView_->SetItemIndex(-1);
    OnOwnDataBaseSelectionChange(-1, 0, 0, 0);
    OwnCoolListView_->Refresh();

    // Fills Items and Count from noData_ before the list is bound, so the list never reads a
    // half-built TCoolItemsList.
    ReloadCoolListViewWithReceivedDataBase(noData_);

    OwnCoolListView_->SetpCoolItemsList(&OwnCoolItemsList_);
    // Now that a list is bound, the cursor becomes row 0 only if Count is above 0; otherwise it
    // stays -1.
    OwnCoolListView_->SetItemIndex(0);
    OwnCoolListView_->Refresh();
}

void TOwnInfoForm::ReloadCoolListViewWithReceivedDataBase(OwnAccountData& received) {
    auto& accounts = received.OwnDataBaseItems;
    // Count is a 32-bit signed integer, so a longer list shows only its first INT32_MAX records.
    const std::size_t n = std::min<std::size_t>(
        accounts.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    const std::size_t columns = OwnCoolItemsList_.Types.size();
    // Every row shows one record of the same layout and looks alike: one row describes them
    // all, its pointers moved on by one record per row.
    try {
        // Items holds a single description for any number of rows. For example, with 500 accounts
        // Count is 500, and row 7's Position is read at &accounts[0].Position plus 7 *
        // sizeof(OwnAccountRecord).
        OwnCoolItemsList_.Items.resize(n == 0 ? 0 : 1);
        for (TCoolViewItem& row : OwnCoolItemsList_.Items) {
            row.Values.resize(columns);
            row.Colors.resize(columns);
        }
    } catch (const std::bad_alloc&) {
        if (memoSink_) {
            memoSink_(kAllocationFailed);
        }
        // On failure Count drops to 0, so the list draws no rows; Items and RowStride are left as
        // they were.
        OwnCoolItemsList_.Count = 0;
        return;
    }
    OwnCoolItemsList_.Count = static_cast<std::int32_t>(n);
    // Set even when there are no rows; with Count 0 no row is ever read.
    OwnCoolItemsList_.RowStride = sizeof(OwnAccountRecord);
    if (n == 0) {
        return;
    }
    TCoolViewItem& row = OwnCoolItemsList_.Items[0];
    const OwnAccountRecord& first = accounts[0];
    // Because one item stands for every row, these flags apply to all rows: all are enabled and
    // none is selected.
    row.Enabled = true;
    row.Selected = false;
    row.Values[0] = &first.Position;
    row.Values[1] = &first.UserName;
    row.Values[2] = &first.CreditsTotal;
    row.Values[3] = &first.CreditsUsed;
    row.Values[4] = &first.CreditsLeft;
    row.Values[5] = &first.Permisions;
    // Every column gets the same four colours. Only the user-name column's colour for selected,
    // non-cursor rows differs.
    std::fill(row.Colors.begin(), row.Colors.end(), kRowColors);
    row.Colors[kUserNameColumn].ColorNormalSelected = kUserNameSelected;
}

int TOwnInfoForm::ShowModal() {
    OwnCoolListView_->Refresh();
    return exec();
}

bool TOwnInfoForm::OnAppEventsMessage(QObject* receiver, QKeyEvent* key) {
    // Key presses reach the focus widget; the window's own copy of the event passes by.
    if (receiver != ScrollBox00_ || !ScrollBox00_->hasFocus()) {
        return false;
    }
    // Builds the virtual-key code that ProcessKeyboardInput takes, with Ctrl added as a flag bit;
    // for example, Ctrl+F becomes kCtrlFlag | 'F'.
    const std::uint32_t virtualKey = vk::FromQtKey(key->key());
    std::uint32_t code = virtualKey;
    if (key->modifiers() & Qt::ControlModifier) {
        code |= vk::kCtrlFlag;
    }
    // Ctrl+F runs the search handler and is still passed on to the list below.
    if (code == (vk::kCtrlFlag | 'F')) {
        SearchButtonClick();
    }
    OwnCoolListView_->ProcessKeyboardInput(code, 0);
    // Returning true stops the key from reaching the scroll box. Tab returns false so that Qt can
    // move the focus.
    return virtualKey != vk::kTab;  // Tab is left to the window's focus handling
}

void TOwnInfoForm::OnOwnDataBaseSelectionChange(int, int, int, int) {}

void TOwnInfoForm::SearchButtonClick() {}

void TOwnInfoForm::OnHeaderSectionResized(int logicalIndex, int /*oldSize*/, int newSize) {
    if (logicalIndex < 0 || static_cast<std::size_t>(logicalIndex) >= kColumns.size()) {
        return;
    }
    // For example, dragging Position down to 30 pixels resizes it back to 50. That resize emits
    // this signal again with 50, which passes the check. A minimum of 0 never triggers it.
    const int minimum = kColumns[static_cast<std::size_t>(logicalIndex)].minimumWidth;
    if (newSize < minimum) {
        HeaderControl00_->resizeSection(logicalIndex, minimum);
    }
}

}  // namespace reduzer
