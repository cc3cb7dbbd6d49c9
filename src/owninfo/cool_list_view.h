// TCoolListView: a list that draws its rows itself. It owns no widget: it takes over a header
// view (the columns), a paint widget (the rows), a focusable container around them (focus,
// wheel, resize) and a vertical scroll bar that the host window already has, through event
// filters and signals. Rows are not copied: every cell is a pointer to the caller's value and
// is formatted at paint time, only for the visible rows, into one off-screen image that the
// paint widget copies in one step.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPen>
#include <QRgb>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/own_info.h"
#include "owninfo/ascii_cell_renderer.h"

class QHeaderView;
class QPainter;
class QMouseEvent;
class QScrollBar;
class QWheelEvent;
class QWidget;

namespace reduzer {

// Column types (entries of TCoolItemsList::Types).
constexpr std::uint32_t kCoolColumnUnsigned = 0;  // value is a 32-bit integer, shown unsigned
constexpr std::uint32_t kCoolColumnText = 1;      // value is a std::string holding UTF-8
constexpr std::uint32_t kCoolColumnLogin = 2;     // value is a LoginText (UTF-16LE, in place)

// A cell's four text colours.
struct TCoolColoredItem {
    QRgb ColorCursorNormal = 0xFFFFFFFF;    // cursor row, not Selected
    QRgb ColorCursorSelected = 0xFFFFFFFF;  // cursor row, Selected
    QRgb ColorNormalNormal = 0xFF000000;    // other rows, not Selected
    QRgb ColorNormalSelected = 0xFF000000;  // other rows, Selected
};

struct TCoolViewItem {
    std::vector<const void*> Values;       // one per column: the address of the cell's value
    std::vector<TCoolColoredItem> Colors;  // one per column
    bool Selected = false;                 // the caller's marking, independent of the cursor
    bool Enabled = true;                   // a disabled row cannot be clicked into the cursor
};

// Owned by the caller; the list view only reads it. Count never exceeds Items.size(), unless
// RowStride is set.
struct TCoolItemsList {
    std::int32_t Count = 0;
    std::vector<std::uint32_t> Types;  // one per header section
    std::vector<TCoolViewItem> Items;
    // For rows that show equal records lying back to back: when not 0, Items holds row 0 alone,
    // and row i is row 0 with every value pointer moved on by i * RowStride bytes. The caller
    // keeps Count records alive; no per-row storage is needed.
    std::size_t RowStride = 0;
};
using PCoolItemsList = TCoolItemsList*;

// Drawing state, made in RecreatePaintObjects and only used by repaints.
struct TPaintData {
    QImage MainBP;  // the off-screen surface, the paint widget's size; null before the first
    QFont MainFnNorm;
    QPen PenBacklines, PenBackground, PenECursor, PenFCursor;
    QBrush BrsBacklines, BrsBackground, BrsECursor, BrsFCursor;
    QSize TextExt;  // height is the row height
    std::int32_t bTextMargin = 0;
    std::int32_t bRowHeightIncrease = 0;
    std::int32_t DebugLines = 0;
    std::int32_t Cursor = -1;  // negative: no cursor row
};

class TCoolListView : public QObject {
    Q_OBJECT

  public:
    using TOnDoubleClick = std::function<void(QObject* sender)>;
    // button: 0 left, 1 right, 2 middle; x, y: the pointer's screen position.
    using TOnSelectionChange = std::function<void(int itemIndex, int button, int x, int y)>;

    static constexpr int kScrollMark = 0x1234;

    // fontHeight is the list font's cell height (ascent + descent) in pixels; a face that is
    // not installed falls back to the system's fixed-pitch font. The four widgets must outlive
    // the list view (make them children of owner, or of the same window).
    TCoolListView(QObject* owner, QWidget* scrollBox, QWidget* paintBox, QScrollBar* scrollBar,
                  QHeaderView* header, int fontHeight, const QString& fontName);
    ~TCoolListView() override;

    std::int32_t ItemIndex() const { return PaintData.Cursor; }
    // Sets the cursor (-1 unless a list is bound and value < Count), repaints and raises
    // OnSelectionChange(cursor, 2, pointer position).
    void SetItemIndex(std::int32_t value);

    void SetOnDoubleClick(TOnDoubleClick handler) { FOnDoubleClick = std::move(handler); }
    void SetOnSelectionChange(TOnSelectionChange h) { FOnSelectionChange = std::move(h); }

    PCoolItemsList pCoolItemsList() const { return CoolItemsList; }
    void SetpCoolItemsList(PCoolItemsList list) { CoolItemsList = list; }
    std::int32_t BottomTextMargin() const { return PaintData.bTextMargin; }
    void SetBottomTextMargin(std::int32_t v) { PaintData.bTextMargin = v; }
    std::int32_t RowHeightIncrease() const { return PaintData.bRowHeightIncrease; }
    void SetRowHeightIncrease(std::int32_t v) { PaintData.bRowHeightIncrease = v; }
    std::int32_t ScreenLines() const { return fScreenLines; }
    void SetScreenLines(std::int32_t v) { fScreenLines = v; }

    // Rebuilds the drawing objects, the row metrics and the scroll range, then repaints. Call
    // after binding a list, after changing Count and after changing RowHeightIncrease.
    void Refresh();
    // Draws the visible rows into the off-screen image and copies it to the paint widget.
    void Repaint();
    // Handles one key press given as a virtual-key code (see virtual_keys.h); lParam is unused.
    bool ProcessKeyboardInput(std::uint32_t wParam, std::intptr_t lParam);
    // Scrolls so that the cursor row shows at visible line visibleOffset (-1: the last line).
    void RewindCursorVisible(std::int32_t visibleOffset);

    // A cell's text: type 0 reads a 32-bit integer and shows it unsigned, type 1 a UTF-8
    // std::string, type 2 a LoginText. An unknown type or a null pointer gives an empty text.
    static QString FormatCellValue(const void* value, std::uint32_t type);
    // Cuts text to the characters whose drawn width fits in width - 4 pixels, ending in "..."
    // (n characters in all). When fewer than three fit, shows as many dots as characters fit.
    QString FitTextToWidth(const QString& text, int width) const;

    int RowHeight() const { return PaintData.TextExt.height(); }
    int FirstVisibleRow() const;
    const QImage& Surface() const { return PaintData.MainBP; }
    const QFont& Font() const { return PaintData.MainFnNorm; }
    int CurrentItemClicked() const { return fCurrentItemClicked; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The painter's text colour, set only when a cell needs another one.
    class TextPen;

    void RecreatePaintObjects();
    // Draws the grid and the visible rows into the off-screen image.
    void RenderSurface();
    void DrawGrid(QPainter& painter) const;
    void DrawRows(QPainter& painter);
    // The row's band: the cursor bar, or background with the column separators.
    void DrawRowBand(QPainter& painter, int top, bool isCursor, bool focused) const;
    void DrawCell(QPainter& painter, const void* value, std::uint32_t type, int width, int x,
                  int baseline);
    // The paint widget's paint event: copies the off-screen image to it.
    void PaintEvent();
    std::int32_t Count() const;
    // Row i's colours and flags (null beyond the rows there are), and how far its value
    // pointers lie from those of the item.
    const TCoolViewItem* RowItem(std::int64_t i) const;
    std::ptrdiff_t RowOffset(std::int64_t i) const;
    void OnScrollBarValueChanged(int value);
    void ScrollEvent(int requested);
    void MousePress(QMouseEvent* event);
    void DoubleClick();
    void Wheel(QWheelEvent* event);

    // Repaints asked for while a handler runs are merged into one at its end.
    class RepaintBatch;

    int fScreenLines = 0;
    TPaintData PaintData;
    int fCurrentItemClicked = 0;
    TOnDoubleClick FOnDoubleClick;
    TOnSelectionChange FOnSelectionChange;
    PCoolItemsList CoolItemsList = nullptr;
    int MouseX = 0, MouseY = 0;
    QWidget* MyPaint;
    QWidget* MyScrollBox;
    QHeaderView* MyHeader;
    QScrollBar* MyScrollBar;

    AsciiCellRenderer cells_;  // cuts and draws the cell texts in MainFnNorm
    int measuredHeight_ = 0;   // the height of "0" that rows are measured on
    int ascent_ = 0;
    QSize surfaceSize_;   // the paint widget's size the surface was made for
    int scrollMark_ = 0;  // kScrollMark while the list view itself moves the bar
    int wheelAccumulator_ = 0;
    int batchDepth_ = 0;
    bool repaintPending_ = false;
    bool inRepaint_ = false;
    bool inRefresh_ = false;
    std::vector<int> sectionWidths_;  // reused by every repaint
    std::string loginText_;           // a login cell's UTF-8, reused by every repaint
};

}  // namespace reduzer
