// One repaint and one Page Down of the own account list with 100, 10,000 and 1,000,000 rows,
// side by side: TCoolListView in the own account window, a QTableView over a model of the same
// accounts, and a bare widget that paints the visible rows straight with QPainter. All three
// show the same area (the window's list area at 865 x 390) in the same font and row height.
// Then the window's resident growth for a download of 250,000 accounts, beside the block.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "owninfo/own_info_form.h"

namespace {

using reduzer::OwnAccountData;
using reduzer::TOwnDataBaseItemsValues;

// Row counts every subject is measured at. PrintGoals compares the 1,000,000-row figures with the
// 100-row ones.
constexpr int kSizes[] = {100, 10'000, 1'000'000};
// Column widths in pixels, used both for the QTableView sections and for the bare widget's text
// positions. The last width exceeds any area, so the bare widget stops drawing once x passes its
// width.
constexpr int kWidths[] = {80, 200, 110, 110, 110, 2000};

// The block a download of `rows` accounts brings, always the same for the same size; shop
// logins have 16 characters, as a large dealer's sub-accounts in the command's benchmark.
reduzer::Bytes Block(int rows, bool shopLogins = false) {
    reduzer::OwnInfoBlockWriter writer;
    std::uint32_t seed = 12345;
    for (int i = 0; i < rows; ++i) {
        // A linear congruential step from a fixed seed, so the same size always yields the same
        // block. Each step's seed supplies the login number, the credit figures and the first
        // field.
        seed = seed * 1664525u + 1013904223u;
        char login[32];
        if (shopLogins) {
            std::snprintf(login, sizeof login, "shop-%06d-north", i);
            // The formatted text is 17 characters. Cutting at 16 matches the 16 bytes the status
            // benchmark stores per login: i = 42 gives "shop-000042-nort".
            login[16] = '\0';
        } else {
            std::snprintf(login, sizeof login, "dealer_%u", seed % 1'000'000);
        }
        const auto total = static_cast<std::int32_t>(seed % 5000);
        // Both credit figures fall in 0 to 4999. Used takes the seed shifted 12 bits, so it does
        // not simply repeat the total.
        const auto used = static_cast<std::int32_t>((seed >> 12) % 5000);
        writer.Add(static_cast<std::int32_t>(seed % 4), total, used, login);
    }
    return writer.Finish();
}

// The own account data after a download: the block and the records decoded from it.
OwnAccountData& Accounts(int rows) {
    // Built once per size and kept for the life of the process, so the 1,000,000-row block is made
    // once rather than for every repetition and subject.
    static std::map<int, std::unique_ptr<OwnAccountData>> cache;
    auto& slot = cache[rows];
    if (!slot) {
        slot = std::make_unique<OwnAccountData>();
        slot->ReceivedDataBase = Block(rows);
        slot->ReceivedRecordsCount = rows;
        reduzer::DecodeOwnAccountRecords(slot->ReceivedDataBase, slot->OwnDataBaseItems);
    }
    return *slot;
}

// The same accounts with their logins copied out, for the subjects that hold texts.
const std::vector<TOwnDataBaseItemsValues>& Items(int rows) {
    static std::map<int, std::vector<TOwnDataBaseItemsValues>> cache;
    auto& slot = cache[rows];
    // An empty vector marks an unfilled slot. rows > 0 keeps a zero-row request from decoding.
    if (slot.empty() && rows > 0) {
        // Decodes the cached block a second time, giving each record its own UserName string for
        // the subjects that read texts.
        reduzer::DecodeOwnInformation(Accounts(rows).ReceivedDataBase, slot);
    }
    return slot;
}

void WaitExposed(QWidget& w) {
    w.show();
    w.activateWindow();
    // Waits up to five seconds for the window to be exposed and active, pumping events in 10 ms
    // slices. On timeout it carries on rather than failing.
    QDeadlineTimer deadline(5000);
    while (!(w.windowHandle() && w.windowHandle()->isExposed() && w.isActiveWindow()) &&
           !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // One more full pass runs the paint and layout events that exposure queued, before any timing
    // starts.
    QApplication::processEvents();
}

// The own account window, shown, with the list focused and the cursor on row 0.
struct CoolSubject {
    reduzer::TOwnInfoForm form;
    explicit CoolSubject(int rows) {
        form.ReloadCoolListViewWithReceivedDataBase(Accounts(rows));
        WaitExposed(form);
        form.ScrollBox00()->setFocus();
        form.OwnCoolListView()->Refresh();
        Home();
    }
    reduzer::TCoolListView& view() { return *form.OwnCoolListView(); }
    void Home() { view().ProcessKeyboardInput(36, 0); }
    // True when the cursor is on the last item. PageDown uses this to send the list home outside
    // the timing.
    bool AtEnd() { return view().ItemIndex() >= form.OwnCoolItemsList().Count - 1; }
    void Repaint() { view().Repaint(); }
    // The key goes to the scroll box, the focused widget, so it takes the same event path as a
    // user's Page Down.
    void PageDown() { QTest::keyClick(form.ScrollBox00(), Qt::Key_PageDown); }
};

class AccountsModel : public QAbstractTableModel {
  public:
    explicit AccountsModel(const std::vector<TOwnDataBaseItemsValues>& items) : items_(items) {}
    // A flat table: only the invalid root index has rows or columns.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 6; }
    // Only DisplayRole returns a value. Every other role gets an empty variant.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) {
            return {};
        }
        const auto& a = items_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                return a.Position;
            case 1:
                return QString::fromStdString(a.UserName);
            case 2:
                // Shown as unsigned, matching the bare widget's QString::number casts, so both
                // subjects print the same text.
                return static_cast<std::uint32_t>(a.CreditsTotal);
            case 3:
                return static_cast<std::uint32_t>(a.CreditsUsed);
            case 4:
                return static_cast<std::uint32_t>(a.CreditsLeft);
            default:
                // Column 5 and any other index fall through to the permissions text.
                return QString::fromStdString(a.Permisions);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const kCaptions[] = {"Position",     "User Name",    "Credits Total",
                                                "Credits Used", "Credits Left", "Permisions"};
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
            // section indexes kCaptions directly, which holds the six captions for the six columns
            // columnCount reports.
            return QString::fromLatin1(kCaptions[section]);
        }
        return {};
    }

  private:
    // Held by reference: the vector comes from the static cache in Items and outlives the model.
    const std::vector<TOwnDataBaseItemsValues>& items_;
};

// The list area of the window, its font and its row height, taken from the real window.
struct Geometry {
    QSize listArea;  // header, rows and scroll bar
    QSize rowsArea;  // the rows alone
    QFont font;
    int rowHeight = 0;
};

const Geometry& WindowGeometry() {
    // Measured once from a real window with 1,000 rows and kept, so the table and the bare widget
    // take whatever size, font and row height the form produces.
    static const Geometry geometry = [] {
        CoolSubject probe(1'000);
        Geometry g;
        g.listArea = probe.form.ScrollBox00()->size();
        g.rowsArea = probe.form.PaintBox00()->size();
        g.font = probe.view().Font();
        g.rowHeight = probe.view().RowHeight();
        return g;
    }();
    return geometry;
}

struct TableSubject {
    AccountsModel model;
    QTableView view;
    explicit TableSubject(int rows) : model(Items(rows)) {
        const Geometry& g = WindowGeometry();
        view.setModel(&model);
        view.setFont(g.font);
        view.setFrameShape(QFrame::NoFrame);
        view.verticalHeader()->hide();
        // Row labels are hidden and every row is fixed at the window's row height, so a page holds
        // as many rows as the list's page.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(g.rowHeight);
        view.horizontalHeader()->setFixedHeight(23);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // listArea includes a scroll bar, so the vertical one is kept always on and the horizontal
        // one off.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        for (int j = 0; j < 6; ++j) {
            view.horizontalHeader()->resizeSection(j, kWidths[j]);
        }
        // The view takes the whole listArea (header, rows and scroll bar), while the bare widget
        // below takes only rowsArea.
        view.resize(g.listArea);
        WaitExposed(view);
        view.setFocus();
        Home();
    }
    void Home() { view.setCurrentIndex(model.index(0, 0)); }
    bool AtEnd() { return view.currentIndex().row() >= model.rowCount({}) - 1; }
    // repaint() paints before returning, so the timed call covers the whole paint rather than
    // scheduling one.
    void Repaint() { view.viewport()->repaint(); }
    void PageDown() {
        QTest::keyClick(&view, Qt::Key_PageDown);
        // Moving the current index alone would only schedule an update. The explicit repaint puts
        // the paint inside the timed step, as with the other subjects.
        view.viewport()->repaint();
    }
};

// Paints the visible rows straight onto itself: the least any list can do.
class BareWidget : public QWidget {
  public:
    explicit BareWidget(const std::vector<TOwnDataBaseItemsValues>& items) : items_(items) {
        const Geometry& g = WindowGeometry();
        setFont(g.font);
        rowHeight_ = g.rowHeight;
        ascent_ = QFontMetrics(g.font).ascent();
        setFocusPolicy(Qt::StrongFocus);
        resize(g.rowsArea);
    }
    // first is the top visible row and cursor the highlighted one. BareSubject::Home resets both.
    int first = 0;
    int cursor = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_PageDown) {
            return;
        }
        // lines is how many whole rows fit. With 20 lines and 100 rows, cursor 0 moves to 20 and
        // first to 1, keeping the cursor on the bottom row. Later steps cap cursor at 99 and first
        // at 80, the last full page. With fewer rows than lines, first stays 0.
        const int lines = height() / rowHeight_;
        const int count = static_cast<int>(items_.size());
        cursor = std::min(cursor + lines, count - 1);
        first = std::max(0, std::min(cursor - lines + 1, count - lines));
        // Paints synchronously, so the timed key click includes the paint.
        repaint();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The whole area is cleared each time, since nothing of the previous paint is reused.
        p.fillRect(rect(), Qt::white);
        const int lines = height() / rowHeight_;
        // Only the rows from first that fit are visited, so the paint cost follows the area, not
        // the list length.
        const int last = std::min(first + lines, static_cast<int>(items_.size()));
        for (int i = first, y = 0; i < last; ++i, y += rowHeight_) {
            const auto& a = items_[static_cast<std::size_t>(i)];
            const bool atCursor = i == cursor;
            if (atCursor) {
                // The cursor row is filled one pixel short, leaving room for the separator line
                // drawn next.
                p.fillRect(0, y, width(), rowHeight_ - 1, QColor(0x33, 0x99, 0xFF));
            }
            p.fillRect(0, y + rowHeight_ - 1, width(), 1, QColor(0xF0, 0xF0, 0xF0));
            p.setPen(atCursor ? Qt::white : QColor(0x60, 0x60, 0x60));
            const QString cells[6] = {QString::number(a.Position),
                                      QString::fromStdString(a.UserName),
                                      QString::number(static_cast<std::uint32_t>(a.CreditsTotal)),
                                      QString::number(static_cast<std::uint32_t>(a.CreditsUsed)),
                                      QString::number(static_cast<std::uint32_t>(a.CreditsLeft)),
                                      QString::fromStdString(a.Permisions)};
            // Text starts 4 pixels in. drawText takes a baseline, so adding ascent_ to the row top
            // plus 1 keeps the glyphs inside the row.
            int x = 4;
            for (int j = 0; j < 6 && x < width(); ++j) {
                p.drawText(x, y + 1 + ascent_, cells[j]);
                x += kWidths[j];
            }
        }
    }

  private:
    const std::vector<TOwnDataBaseItemsValues>& items_;
    int rowHeight_ = 1;
    int ascent_ = 0;
};

struct BareSubject {
    BareWidget widget;
    int rows;
    // rows is kept for AtEnd.
    explicit BareSubject(int n) : widget(Items(n)), rows(n) {
        WaitExposed(widget);
        widget.setFocus();
    }
    void Home() {
        // Only resets the fields. The caller's Repaint shows the result.
        widget.first = 0;
        widget.cursor = 0;
    }
    bool AtEnd() { return widget.cursor >= rows - 1; }
    void Repaint() { widget.repaint(); }
    void PageDown() { QTest::keyClick(&widget, Qt::Key_PageDown); }
};

template <typename Subject>
void Repaint(benchmark::State& state, int rows) {
    // The subject is built and shown before the loop, so only the repaint itself is timed.
    Subject subject(rows);
    for (auto _ : state) {
        subject.Repaint();
    }
}

template <typename Subject>
void PageDown(benchmark::State& state, int rows) {
    Subject subject(rows);
    for (auto _ : state) {
        // Once the cursor reaches the last row, the list is sent home and repainted with timing
        // paused. Every timed step is then a real page move rather than a Page Down that does
        // nothing at the end.
        if (subject.AtEnd()) {
            state.PauseTiming();
            subject.Home();
            subject.Repaint();
            state.ResumeTiming();
        }
        subject.PageDown();
    }
}

// A /proc/self/status figure ("VmRSS:", "VmHWM:"), in bytes.
double StatusBytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    double kib = 0;
    // Parses the number after the field name, in kB as the kernel reports it. A missing file or
    // field yields 0.
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            kib = std::atof(line + std::strlen(field));
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kib * 1024;
}

// The window's part of a download of `rows` accounts: the resident growth from the arrival of
// the block to the rows drawn, beside the block. The block is made first, free heap pages are
// handed back and the high-water mark is reset, so that only what the download keeps counts.
void WindowMemory(benchmark::State& state, int rows) {
    reduzer::TOwnInfoForm form;
    WaitExposed(form);
    form.ScrollBox00()->setFocus();
    OwnAccountData none;
    double growth = 0;
    double block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<OwnAccountData>();
        // The block is made with timing paused, before the baseline is read, as if it had just
        // arrived.
        data->ReceivedDataBase = Block(rows, true);
        block = static_cast<double>(data->ReceivedDataBase.size());
        ::malloc_trim(0);
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);  // resets VmHWM to the present size
            std::fclose(clear);
        }
        // The resident size before decoding is the baseline for the growth.
        const double before = StatusBytes("VmRSS:");
        state.ResumeTiming();
        data->ReceivedRecordsCount = rows;
        // Decoding, loading and painting are the timed part. processEvents lets queued paint work
        // run, so what it allocates reaches the peak.
        reduzer::DecodeOwnAccountRecords(data->ReceivedDataBase, data->OwnDataBaseItems);
        form.ReloadCoolListViewWithReceivedDataBase(*data);
        form.OwnCoolListView()->Refresh();
        QApplication::processEvents();
        // The block was allocated before the baseline, so it is added back. For example, a
        // baseline of 200 MiB, a peak of 230 MiB and an 11 MiB block give 41 MiB of growth.
        growth = StatusBytes("VmHWM:") - before + block;  // the block came with the download
        state.PauseTiming();
        // Empty data is loaded and the block freed, both untimed, so nothing from this iteration
        // stays in the form.
        form.ReloadCoolListViewWithReceivedDataBase(none);
        data.reset();
        state.ResumeTiming();
    }
    state.counters["block_MiB"] = block / (1 << 20);
    state.counters["growth_MiB"] = growth / (1 << 20);
    // Growth divided by block size: 2.0 means the download keeps twice the block's bytes.
    state.counters["x_block"] = growth / block;
}

// Prints the figures side by side and checks them against the goals. Each figure is the CPU
// time of the fastest repetition: on a shared machine other load only ever adds time, so the
// fastest run is the best estimate of what the code costs; every subject is judged alike.
class GoalsReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only the min aggregate that Register asks for is kept. It is keyed by the function
            // name, which is the name Register built.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                // In the run's time unit, which Register sets to milliseconds.
                fastest_[run.run_name.function_name] = run.GetAdjustedCPUTime();  // ms
            }
        }
        // The usual console output is still printed.
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintGoals() const {
        std::printf("\nCPU time per operation, fastest of 7 repetitions\n");
        std::printf("%-9s %9s | %12s %12s %12s | %9s %9s\n", "op", "rows", "CoolListView",
                    "QTableView", "bare widget", "table/cool", "cool/bare");
        for (const char* op : {"Repaint", "PageDown"}) {
            for (const int rows : kSizes) {
                const double cool = Get(op, "CoolListView", rows);
                const double table = Get(op, "QTableView", rows);
                const double bare = Get(op, "BareWidget", rows);
                std::printf("%-9s %9d | %9.3f ms %9.3f ms %9.3f ms | %8.2fx %8.2fx\n", op, rows,
                            cool, table, bare, table / cool, cool / bare);
            }
        }
        std::printf("\ngoals:\n");
        for (const char* op : {"Repaint", "PageDown"}) {
            // Page Down must beat QTableView 3x, Repaint 2x.
            const double need = std::string(op) == "Repaint" ? 2.0 : 3.0;
            const double small = Get(op, "CoolListView", 100);
            const double large = Get(op, "CoolListView", 1'000'000);
            // The ratio of 1,000,000-row time to 100-row time is met when at most 1.10: 0.50 ms
            // against 0.46 ms gives 1.09.
            Check(std::string(op) + ": 1,000,000 rows within 10% of 100 rows", large / small,
                  large <= small * 1.10);
            for (const int rows : kSizes) {
                const double cool = Get(op, "CoolListView", rows);
                const double table = Get(op, "QTableView", rows);
                const double bare = Get(op, "BareWidget", rows);
                char what[96];
                std::snprintf(what, sizeof what, "%s, %d rows: %.0fx faster than QTableView", op,
                              rows, need);
                Check(what, table / cool, table >= cool * need);
                std::snprintf(what, sizeof what, "%s, %d rows: within 1.5x of the bare widget", op,
                              rows);
                Check(what, cool / bare, cool <= bare * 1.5);
            }
        }
    }

  private:
    double Get(const char* op, const char* subject, int rows) const {
        const auto it = fastest_.find(std::string(op) + "/" + subject + "/" + std::to_string(rows));
        // A missing figure reads as 0, which Check then reports as not measured.
        return it == fastest_.end() ? 0.0 : it->second;
    }
    static void Check(const std::string& what, double ratio, bool met) {
        // A zero figure makes the ratio 0, NaN or infinite. !(ratio > 0) catches 0 and NaN, and
        // the 1e9 bound catches infinity.
        if (!(ratio > 0) || ratio > 1e9) {
            std::printf("  %-62s %6s  %s\n", what.c_str(), "-", "not measured");
            return;
        }
        std::printf("  %-62s %6.2f  %s\n", what.c_str(), ratio, met ? "met" : "NOT MET");
    }

    std::map<std::string, double> fastest_;
};

void Register(const char* op, const char* subject, int rows, void (*fn)(benchmark::State&, int)) {
    const std::string name = std::string(op) + "/" + subject + "/" + std::to_string(rows);
    // Seven repetitions with a min statistic added and single runs hidden, so GoalsReporter finds
    // the fastest one among the aggregates.
    benchmark::RegisterBenchmark(name.c_str(), fn, rows)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display, the offscreen platform still lets widgets be created and painted. A
    // platform already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The library strips its own flags first, so QApplication sees only what remains.
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    for (const int rows : kSizes) {
        Register("Repaint", "CoolListView", rows, &Repaint<CoolSubject>);
        Register("Repaint", "QTableView", rows, &Repaint<TableSubject>);
        Register("Repaint", "BareWidget", rows, &Repaint<BareSubject>);
    }
    for (const int rows : kSizes) {
        Register("PageDown", "CoolListView", rows, &PageDown<CoolSubject>);
        Register("PageDown", "QTableView", rows, &PageDown<TableSubject>);
        Register("PageDown", "BareWidget", rows, &PageDown<BareSubject>);
    }
    // A single iteration: the memory figure comes from one measured download.
    benchmark::RegisterBenchmark("Memory/CoolListView/250000", WindowMemory, 250'000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    GoalsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after all runs, once the reporter holds every min aggregate.
    reporter.PrintGoals();
    benchmark::Shutdown();
    return 0;
}
