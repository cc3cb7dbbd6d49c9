// AsciiCellRenderer: the list view's cell texts, cut to their column and, when they are
// printable ASCII in a fixed-pitch font, drawn without text shaping. The glyph index and the
// advance of each of the 95 printable characters are looked up once; a cell is then laid out by
// adding advances and drawn as one glyph run, which costs half of shaping its text.
//
// Invariants:
// - AsciiReady() is true only when every printable character has a glyph of its own in the
//   font; until then, and for any cell with another character, DrawAsciiCell draws nothing and
//   returns false, and FitInPlace measures with the font's metrics.
// - Both ways cut a text the same: n leading characters fit in width - 4 pixels (advances
//   summed, the total rounded); a text of more than n characters becomes its first n - 3 and
//   "...", or n dots when fewer than three fit.
// - The glyph run's buffers are reused from cell to cell: drawing a cell allocates nothing once
//   they have grown to the longest cell.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QtGlobal>
#include <array>
#include <string_view>
#include <vector>

class QPainter;

namespace reduzer {

class AsciiCellRenderer {
  public:
    AsciiCellRenderer();

    // Measures font and, when it is fixed-pitch with every printable character, fills the
    // glyph table.
    void PrepareAsciiGlyphs(const QFont& font);
    bool AsciiReady() const { return asciiGlyphs_; }
    const QFontMetrics& Metrics() const { return metrics_; }

    // Cuts text to the column width (see the invariants above).
    void FitInPlace(QString& text, int width) const;
    // Draws chars, cut to the column width, with the baseline's left end at (x, baseline) in
    // the painter's pen; false, and nothing drawn, when the fast path does not apply.
    bool DrawAsciiCell(QPainter& painter, std::string_view chars, int width, int x, int baseline);

  private:
    // Counts the leading characters whose laid-out width (rounded) fits in avail; whole tells
    // whether all of them did. -1 when a character met before the cut is not printable ASCII.
    template <typename Code>
    qsizetype AsciiFitCount(qsizetype length, Code code, int avail, bool& whole) const;

    QFontMetrics metrics_;
    int maxCharWidth_ = 1;  // no printable ASCII character is wider
    QString dots_;

    bool asciiGlyphs_ = false;
    QRawFont rawFont_;
    std::array<quint32, 95> asciiGlyph_{};
    std::array<qreal, 95> asciiAdvance_{};
    std::vector<quint32> runGlyphs_;
    std::vector<QPointF> runPositions_;
    QGlyphRun run_;
};

}  // namespace reduzer
