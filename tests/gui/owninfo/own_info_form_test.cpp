#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include "owninfo/own_info_form.h"

using namespace reduzer;

namespace {

struct AccountSpec {
    const char* name;
    std::int32_t total;
    std::int32_t used;
    std::int32_t permission;  // 0 NONE, 1 SELL, 2 VALIDATE, 3 FULL
};

// The accounts as a download leaves them: a block, and records decoded from it.
OwnAccountData Download(std::initializer_list<AccountSpec> accounts) {
    OwnInfoBlockWriter writer;
    for (const AccountSpec& a : accounts) {
        writer.Add(a.permission, a.total, a.used, a.name);
    }
    OwnAccountData data;
    data.ReceivedDataBase = writer.Finish();
    data.ReceivedRecordsCount = static_cast<std::int32_t>(accounts.size());
    data.report = DecodeOwnAccountRecords(data.ReceivedDataBase, data.OwnDataBaseItems);
    return data;
}

OwnAccountData Accounts(int n) {
    OwnInfoBlockWriter writer;
    for (int i = 0; i < n; ++i) {
        writer.Add(3, 100, i, "user" + std::to_string(i));
    }
    OwnAccountData data;
    data.ReceivedDataBase = writer.Finish();
    data.ReceivedRecordsCount = n;
    data.report = DecodeOwnAccountRecords(data.ReceivedDataBase, data.OwnDataBaseItems);
    return data;
}

// Where row `row` of the list finds the value of `column`.
const void* CellValue(const TOwnInfoForm& form, int row, int column) {
    const TCoolItemsList& list = form.OwnCoolItemsList();
    const std::size_t item = list.RowStride != 0 ? 0 : std::size_t(row);
    const auto* first = static_cast<const char*>(list.Items[item].Values[std::size_t(column)]);
    return first + std::ptrdiff_t(list.RowStride) * row;
}

QString Cell(const TOwnInfoForm& form, int row, int column) {
    return TCoolListView::FormatCellValue(CellValue(form, row, column),
                                          form.OwnCoolItemsList().Types[std::size_t(column)]);
}

// Counts the key presses that get past the application-wide hook to a widget.
class KeySpy : public QObject {
  public:
    int presses = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
        }
        return false;
    }
};

}  // namespace

class TestOwnInfoForm : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TOwnInfoForm> form_;

    void ShowFocused() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->ScrollBox00()->setFocus();
        QVERIFY(form_->ScrollBox00()->hasFocus());
    }

  private slots:
    void init() { form_ = std::make_unique<TOwnInfoForm>(); }
    void cleanup() { form_.reset(); }

    void beforeTheFirstDownload() {
        QCOMPARE(form_->OwnCoolItemsList().Count, 0);
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), -1);
        QCOMPARE(form_->OwnCoolListView()->pCoolItemsList(),
                 const_cast<TCoolItemsList*>(&form_->OwnCoolItemsList()));
        QCOMPARE(form_->OwnCoolItemsList().Types, (std::vector<std::uint32_t>{0, 2, 0, 0, 0, 1}));
        ShowFocused();
        QVERIFY(!form_->ScrollBar00()->isVisible());
    }

    void layout() {
        QCOMPARE(form_->windowTitle(), QString("Own Account Information"));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->size(), QSize(865, 390));
        auto* group = form_->findChild<QGroupBox*>("GroupBox00");
        QVERIFY(group);
        QCOMPARE(group->title(), QString(" Own Account DataBase "));
        auto* search = form_->findChild<QPushButton*>("SearchButton");
        QVERIFY(search);
        QCOMPARE(search->text(), QString("Search for Account"));
        QVERIFY(!search->isEnabled());
        QVERIFY(!search->isVisible());
        QVERIFY(form_->findChild<QStatusBar*>("MyStatus"));
        QCOMPARE(form_->ScrollBar00()->width(), 17);
        QCOMPARE(form_->HeaderControl00()->height(), 23);
        QCOMPARE(form_->ScrollBox00()->focusPolicy(), Qt::StrongFocus);
    }

    void columns_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");  // the width a drag to 10 pixels ends at
        QTest::newRow("0") << 0 << "Position" << 80 << 50;
        QTest::newRow("1") << 1 << "User Name" << 200 << 10;
        QTest::newRow("2") << 2 << "Credits Total" << 110 << 10;
        QTest::newRow("3") << 3 << "Credits Used" << 110 << 50;
        QTest::newRow("4") << 4 << "Credits Left" << 110 << 10;
        QTest::newRow("5") << 5 << "Permisions" << 2000 << 50;
    }
    void columns() {
        QFETCH(int, column);
        QFETCH(QString, caption);
        QFETCH(int, width);
        QFETCH(int, minimum);
        QHeaderView* header = form_->HeaderControl00();
        QCOMPARE(header->count(), 6);
        QCOMPARE(header->model()->headerData(column, Qt::Horizontal).toString(), caption);
        QCOMPARE(header->sectionSize(column), width);
        header->resizeSection(column, 10);
        QCOMPARE(header->sectionSize(column), minimum);
    }

    void threeRecordsInBlockOrder() {
        OwnAccountData data =
            Download({{"carol", 10, 1, 1}, {"alice", 20, 2, 2}, {"bob", 30, 3, 3}});
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        QCOMPARE(form_->OwnCoolItemsList().Count, 3);
        const QStringList names{"carol", "alice", "bob"};
        const QStringList permissions{"SELL", "VALIDATE", "FULL"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Cell(*form_, i, 0), QString::number(i + 1));
            QCOMPARE(Cell(*form_, i, 1), names[i]);
            QCOMPARE(Cell(*form_, i, 2), QString::number(10 * (i + 1)));
            QCOMPARE(Cell(*form_, i, 3), QString::number(i + 1));
            QCOMPARE(Cell(*form_, i, 4), QString::number(9 * (i + 1)));
            QCOMPARE(Cell(*form_, i, 5), permissions[i]);
            // The rows point at the caller's entries; nothing is copied.
            const auto& account = data.OwnDataBaseItems[std::size_t(i)];
            QCOMPARE(CellValue(*form_, i, 1), static_cast<const void*>(&account.UserName));
            QCOMPARE(CellValue(*form_, i, 4), static_cast<const void*>(&account.CreditsLeft));
        }
    }

    void malformedBlockShowsTheRecordsThatFit() {
        // The block declared five records; two fitted and were decoded.
        OwnAccountData data = Accounts(2);
        data.ReceivedRecordsCount = 5;
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        QCOMPARE(form_->OwnCoolItemsList().Count, 2);
        // One row describes them all: no storage per row.
        QCOMPARE(form_->OwnCoolItemsList().Items.size(), std::size_t{1});
        ShowFocused();
        form_->OwnCoolListView()->Refresh();
        QTest::keyClick(form_->ScrollBox00(), Qt::Key_End);
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), 1);
    }

    void negativeCreditsShowUnsigned() {
        OwnAccountData data = Download({{"x", 5, 7, 0}});
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        QCOMPARE(Cell(*form_, 0, 4), QString("4294967294"));
    }

    void rowColours_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QRgb>("normalSelected");
        for (int j = 0; j < 6; ++j) {
            QTest::addRow("%d", j) << j << (j == 1 ? qRgb(0xFF, 0, 0) : qRgb(0, 0, 0xFF));
        }
    }
    void rowColours() {
        QFETCH(int, column);
        QFETCH(QRgb, normalSelected);
        OwnAccountData data = Accounts(2);
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        for (const TCoolViewItem& row : form_->OwnCoolItemsList().Items) {
            QVERIFY(row.Enabled);
            QVERIFY(!row.Selected);
            const TCoolColoredItem& c = row.Colors[std::size_t(column)];
            QCOMPARE(c.ColorCursorNormal, qRgb(0xFF, 0xFF, 0xFF));
            QCOMPARE(c.ColorCursorSelected, qRgb(0xFF, 0xFF, 0));
            QCOMPARE(c.ColorNormalNormal, qRgb(0x60, 0x60, 0x60));
            QCOMPARE(c.ColorNormalSelected, normalSelected);
        }
    }

    void cursorKeptAcrossReloadWithFewerRows() {
        OwnAccountData many = Accounts(40);
        form_->ReloadCoolListViewWithReceivedDataBase(many);
        ShowFocused();
        form_->OwnCoolListView()->Refresh();
        form_->OwnCoolListView()->SetItemIndex(20);

        OwnAccountData few = Accounts(3);
        form_->ReloadCoolListViewWithReceivedDataBase(few);
        form_->OwnCoolListView()->Refresh();
        QCOMPARE(form_->OwnCoolItemsList().Count, 3);
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), 20);
        const QImage surface = form_->OwnCoolListView()->Surface();
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < 40; ++x) {
                const QRgb p = surface.pixel(x, y);
                QVERIFY(p != qRgb(0x33, 0x99, 0xFF) && p != qRgb(0xC0, 0xC0, 0xC0));
            }
        }
        QTest::keyClick(form_->ScrollBox00(), Qt::Key_Home);
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), 0);
    }

    void keyHook_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("wantCursor");
        QTest::addColumn<int>("passedOn");  // key presses the list's container still sees
        QTest::newRow("down moves the list") << int(Qt::Key_Down) << 0 << 2 << 0;
        QTest::newRow("ctrl+down does nothing")
            << int(Qt::Key_Down) << int(Qt::ControlModifier) << 1 << 0;
        QTest::newRow("ctrl+f does nothing")
            << int(Qt::Key_F) << int(Qt::ControlModifier) << 1 << 0;
        QTest::newRow("f does nothing") << int(Qt::Key_F) << 0 << 1 << 0;
        QTest::newRow("escape does nothing") << int(Qt::Key_Escape) << 0 << 1 << 0;
        QTest::newRow("enter does nothing") << int(Qt::Key_Return) << 0 << 1 << 0;
        QTest::newRow("tab is left to the window") << int(Qt::Key_Tab) << 0 << 1 << 1;
    }
    void keyHook() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, wantCursor);
        QFETCH(int, passedOn);
        OwnAccountData data = Accounts(30);
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        ShowFocused();
        form_->OwnCoolListView()->Refresh();
        form_->OwnCoolListView()->SetItemIndex(1);
        KeySpy spy;
        form_->ScrollBox00()->installEventFilter(&spy);

        QTest::keyClick(form_->ScrollBox00(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), wantCursor);
        QCOMPARE(spy.presses, passedOn);
        QVERIFY(form_->isVisible());  // neither Escape nor Enter closes the window
        QCOMPARE(form_->result(), 0);
        QVERIFY(form_->ScrollBox00()->hasFocus());
    }

    void keyHookIdleWithoutFocus() {
        OwnAccountData data = Accounts(30);
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        form_->OwnCoolListView()->SetItemIndex(1);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QVERIFY(!form_->OnAppEventsMessage(form_->ScrollBox00(), &down));  // window hidden
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), 1);
    }

    void enterAndDoubleClickDoNothing() {
        OwnAccountData data = Accounts(5);
        form_->ReloadCoolListViewWithReceivedDataBase(data);
        ShowFocused();
        form_->OwnCoolListView()->Refresh();
        const int rh = form_->OwnCoolListView()->RowHeight();
        const QPoint row2(30, 2 * rh + rh / 2);
        QTest::mouseClick(form_->PaintBox00(), Qt::LeftButton, {}, row2);
        QTest::mouseDClick(form_->PaintBox00(), Qt::LeftButton, {}, row2);
        QCOMPARE(form_->OwnCoolListView()->ItemIndex(), 2);
        QVERIFY(form_->isVisible());
    }
};

QTEST_MAIN(TestOwnInfoForm)
#include "own_info_form_test.moc"
