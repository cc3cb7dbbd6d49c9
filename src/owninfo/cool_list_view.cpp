/*
 * Paints a virtual list into an off-screen image (PaintData.MainBP) and copies it to a paint
 * widget; an external scroll bar holds the first visible row, and a header view supplies the
 * column widths. Rows come from CoolItemsList: either one item per row, or, with a non-zero
 * RowStride, item 0 for every row with its value pointers shifted by row × stride bytes. Refresh
 * sizes the image and the bar. Repaint renders and repaints, unless a RepaintBatch is open, in
 * which case the outermost batch repaints once when it ends. The event filter routes the paint,
 * mouse, wheel, focus and resize events of both widgets.
 */
#include "owninfo/cool_list_view.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "owninfo/virtual_keys.h"

namespace reduzer {

namespace {

// The font's cell height (ascent + descent) is what the caller asks for, not its em size.
QFont MakeCellHeightFont(const QString& family, int cellHeight) {
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    int pixels = std::max(cellHeight, 1);
    font.setPixelSize(pixels);
    // Shrinks one pixel at a time until the font's height fits the requested cell or the size
    // reaches 1. For example, a 12-pixel request whose font measures 14 high tries 11, then 10,
    // and so on.
    while (pixels > 1 && QFontMetrics(font).height() > cellHeight) {
        font.setPixelSize(--pixels);
    }
    return font;
}

// Rows are measured on "0" in a fixed-pitch font of a 16-pixel cell, the height of the stock
// system font at 96 dpi that the rows were designed around; the list font itself is smaller.
constexpr int kMeasureCellHeight = 16;

}  // namespace

// Calls setPen only when the colour changes; the first Use always sets it, because set_ starts
// false.
class TCoolListView::TextPen {
  public:
    explicit TextPen(QPainter& painter) : painter_(painter) {}
    void Use(QRgb rgb) {
        if (!set_ || rgb_ != rgb) {
            painter_.setPen(QColor::fromRgb(rgb));
            rgb_ = rgb;
            set_ = true;
        }
    }

  private:
    QPainter& painter_;
    QRgb rgb_ = 0;
    bool set_ = false;
};

// Counts nesting in batchDepth_. While any batch is open, Repaint only sets repaintPending_, and
// the outermost destructor then does a single Repaint.
class TCoolListView::RepaintBatch {
  public:
    explicit RepaintBatch(TCoolListView& view) : view_(view) { ++view_.batchDepth_; }
    ~RepaintBatch() {
        if (--view_.batchDepth_ == 0 && view_.repaintPending_) {
            view_.repaintPending_ = false;
            view_.Repaint();
        }
    }
    RepaintBatch(const RepaintBatch&) = delete;
    RepaintBatch& operator=(const RepaintBatch&) = delete;

  private:
    TCoolListView& view_;
};

TCoolListView::TCoolListView(QObject* owner, QWidget* scrollBox, QWidget* paintBox,
                             QScrollBar* scrollBar, QHeaderView* header, int fontHeight,
                             const QString& fontName)
    : QObject(owner),
      MyPaint(paintBox),
      MyScrollBox(scrollBox),
      MyHeader(header),
      MyScrollBar(scrollBar) {
    PaintData.bTextMargin = 0;
    PaintData.Cursor = -1;
    // Empty callbacks let every call site invoke them without checking for null.
    FOnDoubleClick = [](QObject*) {};
    FOnSelectionChange = [](int, int, int, int) {};

    connect(MyHeader, &QHeaderView::sectionResized, this, [this] { Repaint(); });
    // Every pixel is painted here, so nothing beneath the paint widget is painted first.
    MyPaint->setAttribute(Qt::WA_OpaquePaintEvent);
    MyPaint->installEventFilter(this);
    MyScrollBox->installEventFilter(this);
    // The scroll area's own bars are turned off; scrolling goes through MyScrollBar alone.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(MyScrollBox)) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    connect(MyScrollBar, &QScrollBar::valueChanged, this, &TCoolListView::OnScrollBarValueChanged);

    PaintData.MainFnNorm = MakeCellHeightFont(fontName, fontHeight);
    cells_.PrepareAsciiGlyphs(PaintData.MainFnNorm);
    // ascent_ comes from the list font and places each row's baseline, while the row height comes
    // from measuredHeight_.
    ascent_ = cells_.Metrics().ascent();
    const QFont measure = MakeCellHeightFont(
        QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), kMeasureCellHeight);
    measuredHeight_ = QFontMetrics(measure).height();  // a text's cell height, as of "0"

    // Until this call MainBP is null, so Repaint does nothing.
    Refresh();
}

TCoolListView::~TCoolListView() = default;

std::int32_t TCoolListView::Count() const {
    return CoolItemsList ? CoolItemsList->Count : 0;
}

const TCoolViewItem* TCoolListView::RowItem(std::int64_t i) const {
    if (!CoolItemsList || i < 0) {
        return nullptr;
    }
    const auto& items = CoolItemsList->Items;
    // With a stride, every row shares item 0. Without one, row i is item i, and an index past the
    // end gives nullptr.
    const auto at = CoolItemsList->RowStride != 0 ? 0 : static_cast<std::size_t>(i);
    return at < items.size() ? &items[at] : nullptr;
}

std::ptrdiff_t TCoolListView::RowOffset(std::int64_t i) const {
    // The byte offset added to a shared item's value pointers. For example, row 3 with stride 40
    // gives 120; zero stride always gives 0.
    return CoolItemsList ? static_cast<std::ptrdiff_t>(i) *
                               static_cast<std::ptrdiff_t>(CoolItemsList->RowStride)
                         : 0;
}

int TCoolListView::FirstVisibleRow() const {
    return MyScrollBar->value();
}

void TCoolListView::SetItemIndex(std::int32_t value) {
    // A value at or above Count, or any value when there is no list, becomes −1, meaning no cursor
    // row.
    PaintData.Cursor = (CoolItemsList && value < CoolItemsList->Count) ? value : -1;
    Repaint();
    const QPoint pointer = QCursor::pos();
    // The callback receives button code 2, the same code MousePress passes for the middle button,
    // together with the global pointer position.
    FOnSelectionChange(PaintData.Cursor, 2, pointer.x(), pointer.y());
}

void TCoolListView::RecreatePaintObjects() {
    const QSize size = MyPaint->size();
    const qreal ratio = MyPaint->devicePixelRatioF();
    // The image is in device pixels, at least 1 × 1, and is rebuilt only when that size or the
    // ratio changes.
    const QSize pixels = (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1));
    if (PaintData.MainBP.size() != pixels || PaintData.MainBP.devicePixelRatio() != ratio) {
        PaintData.MainBP = QImage(pixels, QImage::Format_RGB32);
        PaintData.MainBP.setDevicePixelRatio(ratio);
    }
    surfaceSize_ = size;

    // For example, a measured height of 16 with an increase of 2 gives 18-pixel rows; the result
    // is never below 1.
    const int rowHeight = std::max(measuredHeight_ + PaintData.bRowHeightIncrease, 1);
    PaintData.TextExt = QSize(cells_.Metrics().horizontalAdvance(QLatin1Char('0')), rowHeight);
    // The number of whole rows that fit: a 200-pixel widget with 18-pixel rows gives 11. This
    // count sets both the horizontal grid lines and the rows drawn while the bar is enabled.
    PaintData.DebugLines = size.height() / rowHeight;

    // Each pair gets a brush and a 1-pixel solid pen of the same colour.
    const auto pair = [](QPen& pen, QBrush& brush, QRgb rgb) {
        brush = QBrush(QColor(rgb), Qt::SolidPattern);
        pen = QPen(brush, 1, Qt::SolidLine);
    };
    pair(PaintData.PenBackground, PaintData.BrsBackground, qRgb(0xFF, 0xFF, 0xFF));
    pair(PaintData.PenBacklines, PaintData.BrsBacklines, qRgb(0xF0, 0xF0, 0xF0));
    pair(PaintData.PenECursor, PaintData.BrsECursor, qRgb(0xC0, 0xC0, 0xC0));
    pair(PaintData.PenFCursor, PaintData.BrsFCursor, qRgb(0x33, 0x99, 0xFF));
}

void TCoolListView::Refresh() {
    // While this is set, resize events raised inside Refresh (for example by layout activation) do
    // not start another Refresh.
    inRefresh_ = true;
    RecreatePaintObjects();
    fScreenLines = MyPaint->height() / RowHeight();

    const std::int32_t count = Count();
    const int oldPosition = MyScrollBar->value();
    const bool wasShown = !MyScrollBar->isHidden();
    // The mark makes OnScrollBarValueChanged ignore the changes that setRange and setValue cause
    // here.
    scrollMark_ = kScrollMark;
    if (count > fScreenLines) {
        // Reachable positions 0 .. Count - ScreenLines: the last page ends on the last row.
        MyScrollBar->setSingleStep(1);
        // For example, 50 rows with 11 screen lines give positions 0..39 and a page step of 11.
        MyScrollBar->setRange(0, count - fScreenLines);
        MyScrollBar->setPageStep(std::max(fScreenLines, 1));
        MyScrollBar->setEnabled(true);
        MyScrollBar->setVisible(true);
    } else {
        MyScrollBar->setValue(0);
        MyScrollBar->setRange(0, 0);
        MyScrollBar->setEnabled(false);
        MyScrollBar->setVisible(false);
    }
    // True exactly when the bar has just been shown or hidden.
    if (wasShown == MyScrollBar->isHidden()) {
        // Hand the bar's width to (or take it from) the paint widget now, so the surface
        // below is made for the width it is shown at.
        if (QWidget* parent = MyScrollBar->parentWidget(); parent && parent->layout()) {
            parent->layout()->activate();
        }
        if (MyPaint->size() != surfaceSize_) {
            RecreatePaintObjects();
            fScreenLines = MyPaint->height() / RowHeight();
        }
    }
    MyScrollBar->setValue(0);
    // The old position is clamped to the new range: 30 becomes 20 when the maximum drops to 20.
    MyScrollBar->setValue(std::min(oldPosition, MyScrollBar->maximum()));
    scrollMark_ = 0;
    inRefresh_ = false;
    Repaint();
}

void TCoolListView::Repaint() {
    if (PaintData.MainBP.isNull()) {
        return;
    }
    if (batchDepth_ > 0) {
        repaintPending_ = true;
        return;
    }
    RenderSurface();
    // The repaint runs immediately. inRepaint_ tells PaintEvent that the image is already current,
    // so it is not rendered twice.
    if (MyPaint->isVisible()) {
        inRepaint_ = true;
        MyPaint->repaint();
        inRepaint_ = false;
    }
}

void TCoolListView::RenderSurface() {
    QImage& surface = PaintData.MainBP;
    if (surface.isNull()) {
        return;
    }
    const int sections = MyHeader->count();
    // The widths are copied once per render, so the grid, the bands and the cells all use the same
    // widths.
    sectionWidths_.resize(static_cast<std::size_t>(sections));
    for (int j = 0; j < sections; ++j) {
        sectionWidths_[static_cast<std::size_t>(j)] = MyHeader->sectionSize(j);
    }
    surface.fill(PaintData.BrsBackground.color());
    QPainter painter(&surface);
    painter.setFont(PaintData.MainFnNorm);
    DrawGrid(painter);
    DrawRows(painter);
}

// A vertical line left of every section's right edge, a horizontal one under every whole row.
void TCoolListView::DrawGrid(QPainter& painter) const {
    const int W = MyPaint->width();
    const int H = MyPaint->height();
    const int rh = RowHeight();
    int x = 0;
    for (const int width : sectionWidths_) {
        // For example, widths 100 and 80 put lines at x 99 and 179.
        x += width;
        painter.fillRect(x - 1, 0, 1, H, PaintData.BrsBacklines);
    }
    for (int k = 1; k <= PaintData.DebugLines; ++k) {
        painter.fillRect(0, k * rh, W, 1, PaintData.BrsBacklines);
    }
}

void TCoolListView::DrawRows(QPainter& painter) {
    const int f = FirstVisibleRow();
    const std::int32_t count = Count();
    if (!CoolItemsList || count <= f) {
        return;
    }
    const int W = MyPaint->width();
    const int rh = RowHeight();
    const auto& types = CoolItemsList->Types;
    // With the bar enabled, DebugLines rows are drawn; without it, every row is. Either way the
    // count is capped to the rows left: 50 rows from row 45 with 11 lines gives 5.
    std::int64_t rows = MyScrollBar->isEnabled() ? PaintData.DebugLines : count;
    rows = std::min<std::int64_t>(rows, std::int64_t{count} - f);
    // Focus on the scroll box, not the paint widget, chooses between the two cursor colours.
    const bool focused = MyScrollBox->hasFocus();
    const std::size_t columns = std::min(sectionWidths_.size(), types.size());

    TextPen pen(painter);
    // The first row's text top is at y = 3, with its band starting at y − 2 = 1, just under the
    // top edge.
    int y = 3;
    for (std::int64_t r = 0; r < rows; ++r, y += rh) {
        const std::int64_t i = f + r;
        const TCoolViewItem* row = RowItem(i);
        if (row == nullptr) {
            // A missing item means the items list is shorter than Count, so drawing stops there.
            break;
        }
        const TCoolViewItem& item = *row;
        const std::ptrdiff_t offset = RowOffset(i);
        const bool isCursor = i == PaintData.Cursor;
        DrawRowBand(painter, y - 2, isCursor, focused);

        const int baseline = y - PaintData.bTextMargin + ascent_;
        const std::size_t cells = std::min({columns, item.Values.size(), item.Colors.size()});
        int x = 4;
        // Columns stop at the shortest of the sections, the types, the values and the colours, or
        // as soon as x passes the right edge.
        for (std::size_t j = 0; j < cells && x < W; ++j) {
            const TCoolColoredItem& colors = item.Colors[j];
            pen.Use(isCursor
                        ? (item.Selected ? colors.ColorCursorSelected : colors.ColorCursorNormal)
                        : (item.Selected ? colors.ColorNormalSelected : colors.ColorNormalNormal));
            const void* value = item.Values[j];
            // A null value stays null and leaves the cell empty. Otherwise a shared item's pointer
            // is moved to this row's data.
            if (value != nullptr && offset != 0) {
                value = static_cast<const char*>(value) + offset;
            }
            DrawCell(painter, value, types[j], sectionWidths_[j], x, baseline);
            x += sectionWidths_[j];
        }
    }
}

void TCoolListView::DrawRowBand(QPainter& painter, int top, bool isCursor, bool focused) const {
    const int bandHeight = RowHeight() - 1;  // top .. top + row height - 1, bottom edge excluded
    if (isCursor) {
        // The cursor band covers the full width with no separators.
        painter.fillRect(0, top, MyPaint->width(), bandHeight,
                         focused ? PaintData.BrsFCursor : PaintData.BrsECursor);
        return;
    }
    // A background band over the background: only the grid lines inside it change, so those
    // are put back to background before the separators are drawn.
    int ex = 0;
    for (const int width : sectionWidths_) {
        ex += width;
        // Inside a band, each separator moves one pixel right. For widths 100 and 80, x 99 and 179
        // turn back to background and the lines go at 100 and 180.
        painter.fillRect(ex - 1, top, 1, bandHeight, PaintData.BrsBackground);
    }
    int sx = 0;
    for (const int width : sectionWidths_) {
        sx += width;
        painter.fillRect(sx, top, 1, bandHeight, PaintData.BrsBacklines);
    }
}

void TCoolListView::DrawCell(QPainter& painter, const void* value, std::uint32_t type, int width,
                             int x, int baseline) {
    // The glyph-run path is tried only with a ready table and a value. Whenever it returns false,
    // the shaped text below is drawn instead.
    if (cells_.AsciiReady() && value != nullptr) {
        if (type == kCoolColumnUnsigned) {
            // The digits straight from the value: no QString on the way.
            std::uint32_t v = 0;
            // memcpy reads the four bytes without needing the pointer to be aligned for uint32_t.
            std::memcpy(&v, value, sizeof v);
            std::array<char, 10> digits{};  // a 32-bit value has at most ten
            char* end = digits.data() + digits.size();
            char* begin = end;
            // The digits are written right to left; 305 gives '5', '0', '3', which read "305". The
            // do-while makes 0 come out as "0".
            do {
                *--begin = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            const std::string_view text(begin, static_cast<std::size_t>(end - begin));
            if (cells_.DrawAsciiCell(painter, text, width, x, baseline)) {
                return;
            }
        } else if (type == kCoolColumnText) {
            if (cells_.DrawAsciiCell(painter, *static_cast<const std::string*>(value), width, x,
                                     baseline)) {
                return;
            }
        } else if (type == kCoolColumnLogin) {
            // The UTF-8 text goes into the member loginText_ instead of a new local string.
            static_cast<const LoginText*>(value)->Utf8(loginText_);
            if (cells_.DrawAsciiCell(painter, loginText_, width, x, baseline)) {
                return;
            }
        }
    }
    // Fallback: the value is formatted, cut with the same rule, and drawn through the text shaper.
    // An empty result draws nothing.
    QString text = FormatCellValue(value, type);
    cells_.FitInPlace(text, width);
    if (!text.isEmpty()) {
        painter.drawText(x, baseline, text);
    }
}

QString TCoolListView::FormatCellValue(const void* value, std::uint32_t type) {
    // A null value, or an unknown type, gives an empty cell.
    if (value == nullptr) {
        return {};
    }
    switch (type) {
        case kCoolColumnUnsigned: {
            std::uint32_t v = 0;
            std::memcpy(&v, value, sizeof v);
            return QString::number(v);
        }
        case kCoolColumnText: {
            const auto& s = *static_cast<const std::string*>(value);
            return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        }
        case kCoolColumnLogin: {
            const std::string s = static_cast<const LoginText*>(value)->Utf8();
            return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        }
        default:
            return {};
    }
}

QString TCoolListView::FitTextToWidth(const QString& text, int width) const {
    QString result = text;
    cells_.FitInPlace(result, width);
    return result;
}

bool TCoolListView::ProcessKeyboardInput(std::uint32_t wParam, std::intptr_t /*lParam*/) {
    // One key can move the cursor and scroll several times; the batch turns all of that into a
    // single repaint.
    RepaintBatch batch(*this);
    const std::int64_t count = Count();
    const std::int64_t lines = fScreenLines;
    const auto cursor = [this]() -> std::int64_t { return PaintData.Cursor; };
    const auto first = [this]() -> std::int64_t { return FirstVisibleRow(); };
    const auto setIndex = [this](std::int64_t v) { SetItemIndex(static_cast<std::int32_t>(v)); };

    switch (wParam) {
        // Return calls the double-click callback, with no row check.
        case vk::kReturn:
            FOnDoubleClick(MyPaint);
            break;
        case vk::kUp:
            // No cursor row (negative) has no row above it.
            if (cursor() > 0) {
                setIndex(cursor() - 1);
            }
            // With no cursor (−1), this scrolls to the top: position −1 is clamped to 0.
            if (cursor() < first()) {
                RewindCursorVisible(0);
            }
            break;
        case vk::kDown:
            // With no cursor, Down selects row 0; on the last row it stays.
            if (count != 0 && cursor() < count - 1) {
                setIndex(cursor() < 0 ? 0 : cursor() + 1);
            }
            if (cursor() < first()) {
                RewindCursorVisible(0);
            } else if (cursor() >= first() + lines) {
                // Scrolls so the cursor is on the bottom screen line. For example, cursor 11 with
                // 11 lines gives first row 1.
                RewindCursorVisible(-1);
            }
            break;
        case vk::kHome:
            setIndex(0);
            RewindCursorVisible(0);
            break;
        case vk::kEnd:
            // On an empty list this sets −1, meaning no cursor.
            setIndex(count - 1);
            RewindCursorVisible(-1);
            break;
        case vk::kPrior: {
            const std::int64_t f = first();
            // A cursor off screen is not moved; the view only scrolls so that it is the top row.
            if (cursor() < f || cursor() >= f + lines) {
                RewindCursorVisible(0);
                break;
            }
            // A cursor below the top row moves to the top row; one already on top moves a page up,
            // never below 0. For example, first 20, 11 lines, cursor 20 gives 9.
            setIndex(cursor() == f ? std::max<std::int64_t>(f - lines, 0) : f);
            if (cursor() < first()) {
                RewindCursorVisible(0);
            }
            break;
        }
        case vk::kNext: {
            const std::int64_t f = first();
            if (cursor() < f || cursor() >= f + lines) {
                RewindCursorVisible(-1);
                break;
            }
            const std::int64_t last = f + lines - 1;
            // A cursor above the last screen line moves onto it; one already there moves a page
            // down, capped at the last row. For example, first 0, 11 lines: cursor 4 gives 10, and
            // cursor 10 gives 21.
            setIndex(cursor() == last ? std::min(cursor() + lines, count - 1)
                                      : std::min(last, count - 1));
            if (cursor() >= first() + lines) {
                RewindCursorVisible(-1);
            }
            break;
        }
        default:
            break;
    }
    // Every key, recognised or not, is reported as handled.
    return true;
}

void TCoolListView::RewindCursorVisible(std::int32_t visibleOffset) {
    if (visibleOffset == -1) {
        // −1 means the bottom screen line.
        visibleOffset = fScreenLines - 1;
    }
    // For example, cursor 30 with offset 10 gives first row 20, clamped to the bar's range.
    std::int64_t position = std::int64_t{PaintData.Cursor} - visibleOffset;
    position = std::clamp<std::int64_t>(position, 0, MyScrollBar->maximum());
    scrollMark_ = kScrollMark;
    MyScrollBar->setValue(static_cast<int>(position));
    scrollMark_ = 0;
    Repaint();
}

void TCoolListView::OnScrollBarValueChanged(int /*value*/) {
    // Only user moves of the bar repaint here. Changes made under the mark, or while the bar is
    // disabled, are ignored.
    if (scrollMark_ == kScrollMark || !MyScrollBar->isEnabled()) {
        return;
    }
    Repaint();  // the bar already holds the position, within 0 .. Count - ScreenLines
}

void TCoolListView::ScrollEvent(int requested) {
    if (scrollMark_ == kScrollMark || !MyScrollBar->isEnabled()) {
        return;
    }
    requested = std::clamp(requested, MyScrollBar->minimum(), MyScrollBar->maximum());
    scrollMark_ = kScrollMark;
    MyScrollBar->setValue(requested);
    scrollMark_ = 0;
    Repaint();
}

void TCoolListView::MousePress(QMouseEvent* event) {
    // The callback gets 0, 1 or 2 for the left, right or middle button. Any other button is
    // ignored entirely, with no focus change and no callback.
    int button = 0;
    switch (event->button()) {
        case Qt::LeftButton:
            button = 0;
            break;
        case Qt::RightButton:
            button = 1;
            break;
        case Qt::MiddleButton:
            button = 2;
            break;
        default:
            return;
    }
    {
        RepaintBatch batch(*this);  // the focus change and the new cursor in one repaint
        const QPoint at = event->position().toPoint();
        MouseX = at.x();
        MouseY = at.y();
        // For example, y 40 with 18-pixel rows from first row 5 gives row 7. Negative y is checked
        // separately, because integer division rounds −5 / 18 to 0.
        std::int64_t row = std::int64_t{MouseY / RowHeight()} + FirstVisibleRow();
        MyScrollBox->setFocus(Qt::MouseFocusReason);
        // A click below the last row, or above the top, clears the cursor.
        if (MouseY < 0 || row >= Count()) {
            row = -1;
        }
        // Recorded even for a disabled row, because DoubleClick reads it.
        fCurrentItemClicked = static_cast<int>(row);
        if (const TCoolViewItem* item = RowItem(row); item != nullptr && !item->Enabled) {
            // A disabled row keeps the old cursor and sends no callback. Leaving the block ends
            // the batch, so the focus change is still repainted.
            return;
        }
        PaintData.Cursor = static_cast<std::int32_t>(row);
        Repaint();
    }
    const QPoint global = event->globalPosition().toPoint();
    // Called after the batch has ended, so the list is already repainted when the callback runs.
    FOnSelectionChange(PaintData.Cursor, button, global.x(), global.y());
}

void TCoolListView::DoubleClick() {
    const int row = fCurrentItemClicked;
    // The Count check matters: with a stride, RowItem returns item 0 for any non-negative row. A
    // row of −1, or one out of range, has no item, and the callback runs.
    if (const TCoolViewItem* item = row < Count() ? RowItem(row) : nullptr;
        item != nullptr && !item->Enabled) {
        return;
    }
    FOnDoubleClick(MyPaint);
}

void TCoolListView::Wheel(QWheelEvent* event) {
    // One notch (120) moves three rows; finer wheels and touchpads add up to notches.
    wheelAccumulator_ += event->angleDelta().y();
    // Touchpad deltas of 40, 40 and 40 make one notch on the third. Division truncates, so −130
    // gives −1 notch and keeps −10. A negative delta moves the first row down by 3 per notch.
    const int notches = wheelAccumulator_ / 120;
    wheelAccumulator_ -= notches * 120;
    if (notches != 0) {
        ScrollEvent(FirstVisibleRow() - 3 * notches);
    }
    event->accept();
}

void TCoolListView::PaintEvent() {
    // After a Repaint the image is already current. Any other paint, such as an expose, renders it
    // first.
    if (!inRepaint_) {
        RenderSurface();  // an expose: draw from the caller's values as they are
    }
    const QImage& surface = PaintData.MainBP;
    const int w = MyPaint->width();
    const int h = MyPaint->height();
    QPainter painter(MyPaint);
    if (!surface.isNull()) {
        const qreal ratio = surface.devicePixelRatio();
        // The source rectangle is in image pixels and covers the widget minus its last column and
        // row.
        painter.drawImage(QPointF(0, 0), surface, QRectF(0, 0, (w - 1) * ratio, (h - 1) * ratio));
    }
    // The last pixel column and row are not the list's: they show the window.
    const QBrush& window = MyPaint->palette().window();
    painter.fillRect(w - 1, 0, 1, h, window);
    painter.fillRect(0, h - 1, w - 1, 1, window);
}

bool TCoolListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MyPaint) {
        switch (event->type()) {
            case QEvent::Paint:
                PaintEvent();
                // Returning true consumes the event, so the widget itself never handles it.
                return true;
            case QEvent::MouseButtonPress:
                MousePress(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) {
                    DoubleClick();
                }
                // DoubleClick runs first, using the row recorded by the first press, before this
                // press updates it.
                MousePress(mouse);  // the second press of a double click is a press too
                return true;
            }
            case QEvent::Wheel:  // handled here too, so it needs no propagation
                Wheel(static_cast<QWheelEvent*>(event));
                return true;
            case QEvent::Resize:
                // The paint widget refreshes only when its size no longer matches the image; the
                // scroll box refreshes on every resize outside Refresh.
                if (!inRefresh_ && MyPaint->size() != surfaceSize_) {
                    Refresh();
                }
                break;
            default:
                break;
        }
    } else if (watched == MyScrollBox) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                Repaint();  // the cursor bar changes colour
                break;
            case QEvent::Wheel:
                Wheel(static_cast<QWheelEvent*>(event));
                return true;
            case QEvent::Resize:
                if (!inRefresh_) {
                    Refresh();
                }
                break;
            default:
                break;
        }
    }
    // Everything not consumed above goes on to the base handler.
    return QObject::eventFilter(watched, event);
}

}  // namespace reduzer
