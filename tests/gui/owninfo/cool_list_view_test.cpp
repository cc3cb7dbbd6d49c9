#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <climits>

#include "list_host.h"
#include "owninfo/ascii_cell_renderer.h"
#include "owninfo/virtual_keys.h"

using namespace reduzer;
using namespace reduzer::test;

namespace {

struct Selection {
    int index, button;
};

// The pixel in rect farthest from background: the full-coverage ink of the text drawn there.
QRgb Ink(const QImage& image, const QRect& rect, QRgb background) {
    QRgb best = background;
    int bestDistance = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(background)) +
                          std::abs(qGreen(p) - qGreen(background)) +
                          std::abs(qBlue(p) - qBlue(background));
            if (d > bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
    }
    return best;
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
}

class PaintSpy : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

}  // namespace

class TestCoolListView : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<ListHost> host_;
    std::vector<Selection> selections_;
    int doubleClicks_ = 0;

    void Show() {
        host_->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host_->window));
        host_->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host_->window));
    }

  private slots:
    void init() {
        host_ = std::make_unique<ListHost>();
        selections_.clear();
        doubleClicks_ = 0;
        host_->view->SetOnSelectionChange([this](int index, int button, int, int) {
            selections_.push_back({index, button});
        });
        host_->view->SetOnDoubleClick([this](QObject* sender) {
            QCOMPARE(sender, static_cast<QObject*>(host_->paint));
            ++doubleClicks_;
        });
    }
    void cleanup() { host_.reset(); }

    void screenLinesFromRowHeight() {
        Show();
        QCOMPARE(host_->view->ScreenLines(), kLines);
        QVERIFY(host_->Rh() > 0);
    }

    void scrollBarAroundScreenLines_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("maximum");
        QTest::newRow("empty") << 0 << false << 0;
        QTest::newRow("one less than a page") << kLines - 1 << false << 0;
        QTest::newRow("exactly a page") << kLines << false << 0;
        QTest::newRow("one more than a page") << kLines + 1 << true << 1;
        QTest::newRow("many pages") << 5 * kLines << true << 4 * kLines;
    }
    void scrollBarAroundScreenLines() {
        QFETCH(int, rows);
        QFETCH(bool, shown);
        QFETCH(int, maximum);
        Show();
        // Start from the opposite state, so both transitions re-lay the paint widget out.
        host_->Fill(shown ? 0 : 3 * kLines);
        host_->bar->setValue(host_->bar->maximum());
        host_->Fill(rows);

        QCOMPARE(host_->bar->isVisible(), shown);
        QCOMPARE(host_->bar->isEnabled(), shown);
        QCOMPARE(host_->bar->minimum(), 0);
        QCOMPARE(host_->bar->maximum(), maximum);
        QCOMPARE(host_->bar->pageStep(), kLines);
        const int full = host_->scrollBox->width();
        QCOMPARE(host_->paint->width(), shown ? full - 17 : full);
        QCOMPARE(host_->view->Surface().width(), host_->paint->width());
        if (!shown) {
            QCOMPARE(host_->view->FirstVisibleRow(), 0);
        }
    }

    void keys_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("first");
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("wantCursor");
        QTest::addColumn<int>("wantFirst");
        // Ten lines per page; with 50 rows the first visible row runs 0 .. 40.
        QTest::newRow("down") << 50 << 0 << 0 << vk::kDown << 1 << 0;
        QTest::newRow("down off the last line scrolls") << 50 << 9 << 0 << vk::kDown << 10 << 1;
        QTest::newRow("down on the last row stays") << 50 << 49 << 40 << vk::kDown << 49 << 40;
        QTest::newRow("down above the view brings it back") << 50 << 5 << 20 << vk::kDown << 6 << 6;
        QTest::newRow("down with no cursor") << 50 << -1 << 0 << vk::kDown << 0 << 0;
        QTest::newRow("up") << 50 << 5 << 0 << vk::kUp << 4 << 0;
        QTest::newRow("up on row 0 stays") << 50 << 0 << 0 << vk::kUp << 0 << 0;
        QTest::newRow("up off the first line scrolls") << 50 << 20 << 20 << vk::kUp << 19 << 19;
        QTest::newRow("up with no cursor only scrolls") << 50 << -1 << 20 << vk::kUp << -1 << 0;
        QTest::newRow("home") << 50 << 30 << 25 << vk::kHome << 0 << 0;
        QTest::newRow("home on an empty list") << 0 << -1 << 0 << vk::kHome << -1 << 0;
        QTest::newRow("end") << 50 << 3 << 0 << vk::kEnd << 49 << 40;
        QTest::newRow("end on an empty list") << 0 << -1 << 0 << vk::kEnd << -1 << 0;
        QTest::newRow("page down to the last line") << 50 << 3 << 0 << vk::kNext << 9 << 0;
        QTest::newRow("page down from the last line") << 50 << 9 << 0 << vk::kNext << 19 << 10;
        QTest::newRow("page down from the line above the last")
            << 50 << 8 << 0 << vk::kNext << 9 << 0;
        QTest::newRow("page down near the end") << 50 << 45 << 40 << vk::kNext << 49 << 40;
        QTest::newRow("page down on the last row") << 50 << 49 << 40 << vk::kNext << 49 << 40;
        QTest::newRow("page down out of view only scrolls") << 50 << 0 << 20 << vk::kNext << 0 << 0;
        QTest::newRow("page down, short list") << 5 << 0 << 0 << vk::kNext << 4 << 0;
        QTest::newRow("page down, short list, last row") << 5 << 4 << 0 << vk::kNext << 4 << 0;
        QTest::newRow("page up to the first line") << 50 << 15 << 10 << vk::kPrior << 10 << 10;
        QTest::newRow("page up from the first line") << 50 << 20 << 20 << vk::kPrior << 10 << 10;
        QTest::newRow("page up near the top") << 50 << 5 << 5 << vk::kPrior << 0 << 0;
        QTest::newRow("page up out of view only scrolls")
            << 50 << 40 << 0 << vk::kPrior << 40 << 40;
        QTest::newRow("escape") << 50 << 7 << 0 << vk::kEscape << 7 << 0;
        QTest::newRow("ctrl+down matches nothing")
            << 50 << 7 << 0 << (vk::kCtrlFlag | vk::kDown) << 7 << 0;
        QTest::newRow("letter") << 50 << 7 << 0 << uint('A') << 7 << 0;
    }
    void keys() {
        QFETCH(int, rows);
        QFETCH(int, cursor);
        QFETCH(int, first);
        QFETCH(uint, key);
        QFETCH(int, wantCursor);
        QFETCH(int, wantFirst);
        Show();
        host_->Fill(rows);
        host_->view->SetItemIndex(cursor);
        host_->bar->setValue(first);
        QCOMPARE(host_->view->ItemIndex(), cursor);
        QCOMPARE(host_->view->FirstVisibleRow(), first);

        QVERIFY(host_->view->ProcessKeyboardInput(key, 0));
        QCOMPARE(host_->view->ItemIndex(), wantCursor);
        QCOMPARE(host_->view->FirstVisibleRow(), wantFirst);
        QCOMPARE(doubleClicks_, 0);
    }

    // A key that moves the cursor and scrolls is one repaint on the screen, not two.
    void onePaintPerKey_data() {
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("paints");
        QTest::newRow("page down that scrolls") << vk::kNext << 1;
        QTest::newRow("end") << vk::kEnd << 1;
        QTest::newRow("escape") << vk::kEscape << 0;
    }
    void onePaintPerKey() {
        QFETCH(uint, key);
        QFETCH(int, paints);
        Show();
        host_->Fill(50);
        host_->view->SetItemIndex(kLines - 1);
        PaintSpy spy;
        host_->paint->installEventFilter(&spy);
        host_->view->ProcessKeyboardInput(key, 0);
        QCOMPARE(spy.paints, paints);
    }

    void enterRaisesDoubleClickWhateverTheCursor() {
        host_->Fill(3);
        host_->view->SetItemIndex(-1);
        QVERIFY(host_->view->ProcessKeyboardInput(vk::kReturn, 0));
        QCOMPARE(doubleClicks_, 1);
        QCOMPARE(host_->view->ItemIndex(), -1);
    }

    void itemIndexWrite_data() {
        QTest::addColumn<int>("rows");  // -1: no list bound
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("want");
        QTest::newRow("last row") << 10 << 9 << 9;
        QTest::newRow("one past the last row") << 10 << 10 << -1;
        QTest::newRow("minus one") << 10 << -1 << -1;
        QTest::newRow("empty list") << 0 << 0 << -1;
        QTest::newRow("no list bound") << -1 << 3 << -1;
    }
    void itemIndexWrite() {
        QFETCH(int, rows);
        QFETCH(int, value);
        QFETCH(int, want);
        if (rows >= 0) {
            host_->Fill(rows);
        }
        selections_.clear();
        host_->view->SetItemIndex(value);
        QCOMPARE(host_->view->ItemIndex(), want);
        QCOMPARE(selections_.size(), std::size_t{1});
        QCOMPARE(selections_[0].index, want);
        QCOMPARE(selections_[0].button, 2);
    }

    void mousePress_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("disabled");  // row index, -1: none
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("button");  // Qt::MouseButton
        QTest::addColumn<int>("wantCursor");
        QTest::addColumn<int>("wantButton");  // -1: no event
        QTest::newRow("left on a row") << 50 << 0 << -1 << 3 << int(Qt::LeftButton) << 3 << 0;
        QTest::newRow("right on a scrolled row")
            << 50 << 20 << -1 << 2 << int(Qt::RightButton) << 22 << 1;
        QTest::newRow("middle") << 50 << 0 << -1 << 1 << int(Qt::MiddleButton) << 1 << 2;
        QTest::newRow("below the last row") << 3 << 0 << -1 << 5 << int(Qt::LeftButton) << -1 << 0;
        QTest::newRow("disabled row") << 10 << 0 << 4 << 4 << int(Qt::LeftButton) << 2 << -1;
    }
    void mousePress() {
        QFETCH(int, rows);
        QFETCH(int, first);
        QFETCH(int, disabled);
        QFETCH(int, line);
        QFETCH(int, button);
        QFETCH(int, wantCursor);
        QFETCH(int, wantButton);
        Show();
        host_->Fill(rows);
        if (disabled >= 0) {
            host_->list.Items[std::size_t(disabled)].Enabled = false;
        }
        host_->view->SetItemIndex(2);
        host_->bar->setValue(first);
        host_->scrollBox->clearFocus();
        selections_.clear();

        QTest::mousePress(host_->paint, Qt::MouseButton(button), {}, host_->LineCentre(line));
        QCOMPARE(host_->view->ItemIndex(), wantCursor);
        QVERIFY(host_->scrollBox->hasFocus());
        if (wantButton < 0) {
            QVERIFY(selections_.empty());
        } else {
            QCOMPARE(selections_.size(), std::size_t{1});
            QCOMPARE(selections_[0].index, wantCursor);
            QCOMPARE(selections_[0].button, wantButton);
        }
    }

    void doubleClick_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("disabled");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("wantDoubleClicks");
        QTest::newRow("enabled row") << 10 << -1 << 3 << 1;
        QTest::newRow("disabled row") << 10 << 3 << 3 << 0;
        QTest::newRow("below the last row") << 3 << -1 << 6 << 1;
    }
    void doubleClick() {
        QFETCH(int, rows);
        QFETCH(int, disabled);
        QFETCH(int, line);
        QFETCH(int, wantDoubleClicks);
        Show();
        host_->Fill(rows);
        if (disabled >= 0) {
            host_->list.Items[std::size_t(disabled)].Enabled = false;
        }
        host_->view->SetItemIndex(1);
        selections_.clear();
        // A double click is a click, then the double-click event.
        QTest::mouseClick(host_->paint, Qt::LeftButton, {}, host_->LineCentre(line));
        QTest::mouseDClick(host_->paint, Qt::LeftButton, {}, host_->LineCentre(line));
        QCOMPARE(doubleClicks_, wantDoubleClicks);
        if (disabled >= 0) {
            QCOMPARE(host_->view->ItemIndex(), 1);
            QVERIFY(selections_.empty());
        }
    }

    void wheel_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("wantFirst");
        QTest::newRow("away from the user") << 50 << 20 << QList<int>{120} << 17;
        QTest::newRow("toward the user") << 50 << 20 << QList<int>{-120} << 23;
        QTest::newRow("stops at the top") << 50 << 1 << QList<int>{120} << 0;
        QTest::newRow("stops at the last page") << 50 << 39 << QList<int>{-120} << 40;
        QTest::newRow("half notches add up") << 50 << 20 << QList<int>{-60, -60} << 23;
        QTest::newRow("one half notch waits") << 50 << 20 << QList<int>{-60} << 20;
        QTest::newRow("list that fits") << 5 << 0 << QList<int>{-120} << 0;
    }
    void wheel() {
        QFETCH(int, rows);
        QFETCH(int, first);
        QFETCH(QList<int>, deltas);
        QFETCH(int, wantFirst);
        Show();
        host_->Fill(rows);
        host_->bar->setValue(first);
        const QPointF at(host_->LineCentre(1));
        for (const int delta : deltas) {
            QWheelEvent event(at, host_->paint->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            event.ignore();
            QApplication::sendEvent(host_->paint, &event);
            QVERIFY(event.isAccepted());  // reported as handled, also when nothing moves
        }
        QCOMPARE(host_->view->FirstVisibleRow(), wantFirst);
    }

    void formatUnsigned_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("minus two") << -2 << "4294967294";
        QTest::newRow("minus one") << -1 << "4294967295";
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("largest positive") << INT_MAX << "2147483647";
        QTest::newRow("smallest") << INT_MIN << "2147483648";
    }
    void formatUnsigned() {
        QFETCH(int, value);
        QFETCH(QString, text);
        const std::int32_t cell = value;
        QCOMPARE(TCoolListView::FormatCellValue(&cell, kCoolColumnUnsigned), text);
    }

    void formatText_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("dealer-7") << "dealer-7";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("utf-8") << QByteArray("J\xC3\xBCrgen") << QString::fromUtf8("J\xC3\xBCrgen");
    }
    void formatText() {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, text);
        const std::string cell = utf8.toStdString();
        QCOMPARE(TCoolListView::FormatCellValue(&cell, kCoolColumnText), text);
    }

    void formatOddCells() {
        const std::int32_t cell = 5;
        QCOMPARE(TCoolListView::FormatCellValue(nullptr, kCoolColumnUnsigned), QString());
        QCOMPARE(TCoolListView::FormatCellValue(&cell, 7), QString());
    }

    void fitTextToWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");           // the width holds this many characters ...
        QTest::addColumn<bool>("onePixelShort");  // ... or one pixel less
        QTest::addColumn<QString>("fitted");
        QTest::newRow("fits exactly") << "abcdef" << 6 << false << "abcdef";
        QTest::newRow("one pixel short") << "abcdef" << 6 << true << "ab...";
        QTest::newRow("one character short") << "abcdef" << 5 << false << "ab...";
        QTest::newRow("long text") << "abcdefghijkl" << 8 << false << "abcde...";
        QTest::newRow("three fit") << "abcdef" << 3 << false << "...";
        QTest::newRow("two fit") << "abcdef" << 2 << false << "..";
        QTest::newRow("one fits") << "abcdef" << 1 << false << ".";
        QTest::newRow("none fit") << "abcdef" << 0 << false << "";
        QTest::newRow("narrower than the margin") << "abc" << 0 << true << "";
        QTest::newRow("empty text") << "" << 0 << false << "";
        QTest::newRow("non-ascii") << QString::fromUtf8("J\xC3\xBCrgen-M\xC3\xBCller") << 8 << false
                                   << QString::fromUtf8("J\xC3\xBCrge...");
    }
    void fitTextToWidth() {
        QFETCH(QString, text);
        QFETCH(int, chars);
        QFETCH(bool, onePixelShort);
        QFETCH(QString, fitted);
        if (!QFontInfo(host_->view->Font()).fixedPitch()) {
            QSKIP("the list font fell back to a proportional face");
        }
        const QFontMetrics metrics(host_->view->Font());
        const int width = 4 + metrics.horizontalAdvance(text.left(chars)) - (onePixelShort ? 1 : 0);
        const QString result = host_->view->FitTextToWidth(text, width);
        QCOMPARE(result, fitted);
        QCOMPARE(result.size(), fitted.size());
    }

    // What a repaint draws for a text too wide for its column is its fitted text.
    void cutCellLooksLikeItsFittedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("fitted");
        QTest::newRow("ascii") << "abcdefghijkl" << 8 << "abcde...";
        QTest::newRow("two fit") << "abcdefghijkl" << 2 << "..";
        QTest::newRow("non-ascii") << QString::fromUtf8("J\xC3\xBCrgen-M\xC3\xBCller") << 8
                                   << QString::fromUtf8("J\xC3\xBCrge...");
    }
    void cutCellLooksLikeItsFittedText() {
        QFETCH(QString, text);
        QFETCH(int, chars);
        QFETCH(QString, fitted);
        Show();
        host_->Fill(3);
        const QFontMetrics metrics(host_->view->Font());
        const int width = 4 + metrics.horizontalAdvance(fitted);
        host_->header->resizeSection(1, width);
        QVERIFY(metrics.horizontalAdvance(text.left(chars + 1)) > width - 4);
        const QRect cell(80, host_->BandTop(1), width - 1, host_->Rh() - 1);

        host_->texts[1] = text.toStdString();
        host_->view->Repaint();
        const QImage cut = host_->view->Surface().copy(cell);
        host_->texts[1] = fitted.toStdString();
        host_->view->Repaint();
        const QImage whole = host_->view->Surface().copy(cell);
        QCOMPARE(cut, whole);
        host_->texts[1] = "";
        host_->view->Repaint();
        QVERIFY(host_->view->Surface().copy(cell) != whole);  // the cell did show text
    }

    // The glyph-run fast path draws a printable ASCII cell exactly as the shaper draws the
    // same text fitted to the column.
    void asciiFastPathDrawsWhatTheShaperDraws_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");  // the column holds this many characters of text
        QTest::newRow("fits") << "dealer-7" << 8;
        QTest::newRow("cut") << "abcdefghijkl" << 8;
        QTest::newRow("dots only") << "abcdef" << 2;
        QTest::newRow("digits") << "4294967295" << 6;
        QTest::newRow("punctuation") << "a~b{c}|d_e" << 10;
    }
    void asciiFastPathDrawsWhatTheShaperDraws() {
        QFETCH(QString, text);
        QFETCH(int, chars);
        const QFont& font = host_->view->Font();
        AsciiCellRenderer cells;
        cells.PrepareAsciiGlyphs(font);
        if (!cells.AsciiReady()) {
            QSKIP("the list font has no fast path (not fixed-pitch, or a glyph missing)");
        }
        const QFontMetrics metrics(font);
        const int width = 4 + metrics.horizontalAdvance(text.left(chars));
        const int baseline = 2 + metrics.ascent();
        QImage fast(width + 8, metrics.height() + 4, QImage::Format_RGB32);
        fast.fill(Qt::white);
        QImage shaped = fast;
        {
            QPainter painter(&fast);
            painter.setFont(font);
            painter.setPen(Qt::black);
            QVERIFY(cells.DrawAsciiCell(painter, text.toStdString(), width, 4, baseline));
        }
        {
            QPainter painter(&shaped);
            painter.setFont(font);
            painter.setPen(Qt::black);
            QString fitted = text;
            cells.FitInPlace(fitted, width);
            painter.drawText(4, baseline, fitted);
        }
        QCOMPARE(fast, shaped);
    }

    void asciiFastPathLeavesOtherTextToTheShaper() {
        AsciiCellRenderer cells;
        cells.PrepareAsciiGlyphs(host_->view->Font());
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QImage blank = image;
        QPainter painter(&image);
        painter.setFont(host_->view->Font());
        QVERIFY(!cells.DrawAsciiCell(painter, "J\xC3\xBCrgen", 200, 4, 20));
        QVERIFY(!cells.DrawAsciiCell(painter, "tab\there", 200, 4, 20));
        painter.end();
        QCOMPARE(image, blank);
    }

    // A login cell reads UTF-16LE where it lies, at any alignment.
    void formatLogin_data() {
        QTest::addColumn<QByteArray>("utf16le");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("s\0h\0o\0p\0", 8) << "shop";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("non-ascii")
            << QByteArray("J\0\xFC\0r\0", 6) << QString::fromUtf8("J\xC3\xBCr");
        QTest::newRow("lone surrogate")
            << QByteArray("\x00\xD8", 2) << QString::fromUtf8("\xEF\xBF\xBD");
    }
    void formatLogin() {
        QFETCH(QByteArray, utf16le);
        QFETCH(QString, text);
        QByteArray odd = "x" + utf16le;  // the name starts at an odd address
        const LoginText login(reinterpret_cast<const std::uint8_t*>(odd.constData()) + 1,
                              std::size_t(utf16le.size() / 2));
        QCOMPARE(TCoolListView::FormatCellValue(&login, kCoolColumnLogin), text);
    }

    // Rows given as one item and a record stride draw exactly as the same rows given one by one,
    // and the item's flags hold for every row.
    void strideRowsDrawAsRowsOneByOne() {
        struct Record {
            std::int32_t number;
            std::string text;
            std::int32_t other;
        };
        Show();
        host_->Fill(50);
        host_->scrollBox->setFocus();
        host_->view->SetItemIndex(22);
        host_->bar->setValue(20);
        host_->list.Items[21].Selected = true;
        host_->view->Repaint();
        const QImage oneByOne = host_->view->Surface().copy();

        std::vector<Record> records(50);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i] = {host_->numbers[i], host_->texts[i], host_->others[i]};
        }
        TCoolItemsList strided;
        strided.Types = host_->list.Types;
        strided.Count = 50;
        strided.RowStride = sizeof(Record);
        strided.Items = {host_->list.Items[0]};
        strided.Items[0].Values = {&records[0].number, &records[0].text, &records[0].other};
        host_->view->SetpCoolItemsList(&strided);
        host_->view->Repaint();
        QCOMPARE(host_->view->Surface().pixel(1, host_->BandTop(2) + 1), kFocusedBar);
        // Row 21 was marked selected one by one; strided rows share the item's marking.
        host_->list.Items[21].Selected = false;
        host_->view->SetpCoolItemsList(&host_->list);
        host_->view->Repaint();
        const QImage unmarked = host_->view->Surface().copy();
        host_->view->SetpCoolItemsList(&strided);
        host_->view->Repaint();
        QCOMPARE(host_->view->Surface(), unmarked);
        QVERIFY(unmarked != oneByOne);  // the marking did show

        strided.Items[0].Enabled = false;
        QTest::mousePress(host_->paint, Qt::LeftButton, {}, host_->LineCentre(4));
        QCOMPARE(host_->view->ItemIndex(), 22);  // a disabled row takes no cursor
    }

    void cursorBarColour_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QRgb>("bar");
        QTest::newRow("focused") << true << kFocusedBar;
        QTest::newRow("unfocused") << false << kUnfocusedBar;
    }
    void cursorBarColour() {
        QFETCH(bool, focused);
        QFETCH(QRgb, bar);
        Show();
        host_->Fill(20);
        host_->view->SetItemIndex(2);
        if (focused) {
            host_->scrollBox->setFocus();
        } else {
            host_->scrollBox->clearFocus();
        }
        QCOMPARE(host_->scrollBox->hasFocus(), focused);

        const QImage surface = host_->view->Surface();
        const QImage shown = host_->paint->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QImage& image : {surface, shown}) {
            // The band of line 2 spans its rows; the grid lines around it stay.
            QCOMPARE(image.pixel(1, host_->BandTop(2)), bar);
            QCOMPARE(image.pixel(1, host_->BandBottom(2) - 1), bar);
            QCOMPARE(image.pixel(300, host_->BandTop(2) + 2), bar);
            QCOMPARE(image.pixel(1, host_->BandTop(2) - 1), kGrid);
            QCOMPARE(image.pixel(1, host_->BandBottom(2)), kGrid);
            // Other rows: background, with the column separators at the section edges.
            QCOMPARE(image.pixel(1, host_->BandTop(1) + 2), kBackground);
            QCOMPARE(image.pixel(80, host_->BandTop(1) + 2), kGrid);
        }
    }

    void textColours_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("normal") << false << false << 0 << kNormal;
        QTest::newRow("selected") << true << false << 0 << kSelected;
        QTest::newRow("selected, column's own colour") << true << false << 1 << kTextSelected;
        QTest::newRow("cursor") << false << true << 0 << kCursorNormal;
        QTest::newRow("cursor, selected") << true << true << 1 << kCursorSelected;
    }
    void textColours() {
        QFETCH(bool, selected);
        QFETCH(bool, cursor);
        QFETCH(int, column);
        QFETCH(QRgb, ink);
        Show();
        host_->Fill(20);
        host_->scrollBox->setFocus();
        // Wide horizontal strokes give fully covered pixels whatever the hinting.
        host_->numbers[3] = 77777;
        host_->texts[3] = "EEEEEE";
        host_->list.Items[3].Selected = selected;
        host_->view->SetItemIndex(cursor ? 3 : 0);

        const int left = column == 0 ? 4 : 80 + 4;
        const QRect cell(left, host_->BandTop(3), 40, host_->Rh() - 1);
        const QRgb band = cursor ? kFocusedBar : kBackground;
        const QRgb found = Ink(host_->view->Surface(), cell, band);
        QVERIFY2(Near(found, ink), qPrintable(QString::number(found, 16)));
    }

    void noListBound() {
        Show();
        host_->view->Repaint();
        const QImage& surface = host_->view->Surface();
        QCOMPARE(surface.pixel(1, host_->BandTop(0) + 2), kBackground);
        QCOMPARE(surface.pixel(79, 5), kGrid);
        QCOMPARE(surface.pixel(5, host_->Rh()), kGrid);
        QTest::mousePress(host_->paint, Qt::LeftButton, {}, host_->LineCentre(0));
        QCOMPARE(host_->view->ItemIndex(), -1);
        QCOMPARE(selections_.back().index, -1);
    }

    void headerResizeRepaints() {
        Show();
        host_->Fill(20);
        host_->header->resizeSection(0, 120);
        const QImage& surface = host_->view->Surface();
        QCOMPARE(surface.pixel(119, host_->Rh() * 5 + 3), kBackground);  // inside a band
        QCOMPARE(surface.pixel(120, host_->Rh() * 5 + 3), kGrid);
        QCOMPARE(surface.pixel(119, host_->Rh()), kGrid);  // horizontal grid line
    }

    void scrollBarMovesTheRows() {
        Show();
        host_->Fill(50);
        host_->scrollBox->setFocus();
        host_->view->SetItemIndex(5);
        host_->bar->setValue(3);  // as the dealer drags it
        QCOMPARE(host_->view->ItemIndex(), 5);
        QCOMPARE(host_->view->Surface().pixel(1, host_->BandTop(2) + 1), kFocusedBar);
        QCOMPARE(host_->view->Surface().pixel(1, host_->BandTop(5) + 1), kBackground);
    }

    void resizeRefreshes() {
        Show();
        host_->Fill(15);
        QVERIFY(host_->bar->isVisible());
        host_->SetLines(20);
        QTRY_COMPARE(host_->view->ScreenLines(), 20);
        QVERIFY(!host_->bar->isVisible());
        QCOMPARE(host_->view->Surface().height(), host_->paint->height());
    }
};

QTEST_MAIN(TestCoolListView)
#include "cool_list_view_test.moc"
