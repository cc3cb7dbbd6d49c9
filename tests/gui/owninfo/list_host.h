// A window holding the four controls a TCoolListView takes over, with rows of three columns
// (number, text, number) whose cells live in the fixture. The paint widget is sized so that
// exactly ten rows fit.
#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "owninfo/cool_list_view.h"

namespace reduzer::test {

constexpr int kLines = 10;
constexpr QRgb kNormal = 0xFF606060;
constexpr QRgb kSelected = 0xFF0000FF;
constexpr QRgb kTextSelected = 0xFFFF0000;  // column 1's selected colour
constexpr QRgb kCursorNormal = 0xFFFFFFFF;
constexpr QRgb kCursorSelected = 0xFFFFFF00;
constexpr QRgb kFocusedBar = 0xFF3399FF;
constexpr QRgb kUnfocusedBar = 0xFFC0C0C0;
constexpr QRgb kBackground = 0xFFFFFFFF;
constexpr QRgb kGrid = 0xFFF0F0F0;

struct ListHost {
    static constexpr int kWidths[3] = {80, 200, 110};

    QWidget window;
    QFrame* scrollBox = nullptr;
    QHeaderView* header = nullptr;
    QScrollBar* bar = nullptr;
    QWidget* paint = nullptr;
    std::unique_ptr<TCoolListView> view;  // goes before the widgets it watches

    std::vector<std::int32_t> numbers;
    std::vector<std::string> texts;
    std::vector<std::int32_t> others;
    TCoolItemsList list;

    ListHost() {
        scrollBox = new QFrame(&window);
        scrollBox->setFocusPolicy(Qt::StrongFocus);
        header = new QHeaderView(Qt::Horizontal, scrollBox);
        auto* model = new QStandardItemModel(0, 3, header);
        header->setModel(model);
        header->setFixedHeight(23);
        header->setMinimumSectionSize(0);
        for (int j = 0; j < 3; ++j) {
            header->resizeSection(j, kWidths[j]);
        }
        bar = new QScrollBar(Qt::Vertical, scrollBox);
        bar->setFixedWidth(17);
        bar->setFocusPolicy(Qt::NoFocus);
        paint = new QWidget(scrollBox);

        auto* box = new QVBoxLayout(scrollBox);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(header);
        auto* rows = new QHBoxLayout;
        rows->setSpacing(0);
        rows->addWidget(paint, 1);
        rows->addWidget(bar);
        box->addLayout(rows, 1);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scrollBox);

        view = std::make_unique<TCoolListView>(nullptr, scrollBox, paint, bar, header, 14,
                                               QStringLiteral("Consolas"));
        view->SetRowHeightIncrease(2);
        view->Refresh();
        SetLines(kLines);
        list.Types = {kCoolColumnUnsigned, kCoolColumnText, kCoolColumnUnsigned};
    }

    // Sizes the window so that the paint widget holds exactly this many rows (and 5 pixels).
    void SetLines(int lines) {
        window.resize(500, header->maximumHeight() + lines * view->RowHeight() + 5);
    }

    // Rows i = 0 .. n-1 show i + 1, "row<i>" and 1000 + i; binds the list and refreshes.
    void Fill(int n) {
        numbers.resize(static_cast<std::size_t>(n));
        texts.resize(static_cast<std::size_t>(n));
        others.resize(static_cast<std::size_t>(n));
        list.Items.resize(static_cast<std::size_t>(n));
        const TCoolColoredItem colors{kCursorNormal, kCursorSelected, kNormal, kSelected};
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            numbers[k] = i + 1;
            texts[k] = "row" + std::to_string(i);
            others[k] = 1000 + i;
            auto& item = list.Items[k];
            item.Values = {&numbers[k], &texts[k], &others[k]};
            item.Colors = {colors, colors, colors};
            item.Colors[1].ColorNormalSelected = kTextSelected;
            item.Enabled = true;
            item.Selected = false;
        }
        list.Count = n;
        view->SetpCoolItemsList(&list);
        view->Refresh();
    }

    int Rh() const { return view->RowHeight(); }
    // The band of visible line k: rows [top, bottom) of the surface.
    int BandTop(int k) const { return 1 + k * Rh(); }
    int BandBottom(int k) const { return (k + 1) * Rh(); }
    QPoint LineCentre(int k, int x = 20) const { return QPoint(x, k * Rh() + Rh() / 2); }
};

}  // namespace reduzer::test
