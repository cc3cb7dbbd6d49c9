/*
 * PrepareAsciiGlyphs measures a font once. Per cell, FitInPlace cuts a QString to its column and
 * DrawAsciiCell lays out a byte string directly as a glyph run. Both use AsciiFitCount, which sums
 * the cached advances and stops at the first character that overflows. FitInPlace falls back to
 * QFontMetrics and a binary search when the table is not ready or a character outside 0x20..0x7E
 * appears before the cut.
 */
#include "owninfo/ascii_cell_renderer.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace reduzer {

namespace {

// Any code unit below 0x80 counts, control characters included, so only the quick width check in
// FitInPlace uses this test.
bool IsAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

AsciiCellRenderer::AsciiCellRenderer() : metrics_(QFont()), dots_(QStringLiteral("...")) {}

void AsciiCellRenderer::PrepareAsciiGlyphs(const QFont& font) {
    metrics_ = QFontMetrics(font);
    // The widest printable ASCII character, rounded up (advances are fractional, and the
    // font's own maximum is a hinted, rounded figure): a bound for the quick fit check.
    const QFontMetricsF exact(font);
    // Starting at 1 keeps maxCharWidth_ at least 1, even for a font that reports zero advances.
    qreal widest = 1;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        widest = std::max(widest, exact.horizontalAdvance(QChar(c)));
    }
    maxCharWidth_ = static_cast<int>(std::ceil(widest));

    // Cleared before any early return, so a font that fails the checks below turns the fast path
    // off even if an earlier font had turned it on.
    asciiGlyphs_ = false;
    if (!QFontInfo(font).fixedPitch()) {
        return;
    }
    rawFont_ = QRawFont::fromFont(font);
    if (!rawFont_.isValid()) {
        return;
    }
    QString ascii;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        ascii += QChar(c);
    }
    const QList<quint32> glyphs = rawFont_.glyphIndexesForString(ascii);
    // Exactly one glyph per printable character (95) is needed, because table slot k stands for
    // character 0x20 + k.
    if (glyphs.size() != static_cast<qsizetype>(asciiGlyph_.size())) {
        return;
    }
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
    for (std::size_t k = 0; k < asciiGlyph_.size(); ++k) {
        // Glyph index 0 is the font's missing-glyph index.
        if (glyphs[static_cast<qsizetype>(k)] == 0) {
            return;  // a character the face lacks: leave it all to the shaper
        }
        asciiGlyph_[k] = glyphs[static_cast<qsizetype>(k)];
        asciiAdvance_[k] = advances[static_cast<qsizetype>(k)].x();
    }
    run_.setRawFont(rawFont_);
    // Reserving space lets cells of up to 256 characters be drawn without the buffers growing.
    runGlyphs_.reserve(256);
    runPositions_.reserve(256);
    // Set only after all 95 table entries are filled.
    asciiGlyphs_ = true;
}

template <typename Code>
qsizetype AsciiCellRenderer::AsciiFitCount(qsizetype length, Code code, int avail,
                                           bool& whole) const {
    qreal pen = 0;
    for (qsizetype k = 0; k < length; ++k) {
        const unsigned c = code(k);
        // The table is indexed by c − 0x20; for example, 'A' (0x41) uses slot 33.
        if (c < 0x20 || c > 0x7E) {
            return -1;
        }
        pen += asciiAdvance_[c - 0x20];
        // The running total is rounded before each comparison. With advances of 7.4 and avail 20,
        // two characters give 14.8 → 15, which fits, and three give 22.2 → 22, which does not, so
        // the result is 2 with whole false.
        if (qRound(pen) > avail) {
            whole = false;
            return k;
        }
    }
    whole = true;
    return length;
}

void AsciiCellRenderer::FitInPlace(QString& text, int width) const {
    // Four pixels of each column are kept free. A width below 4 makes avail negative, and the text
    // is then cut to nothing.
    const int avail = width - 4;
    const qsizetype length = text.size();
    if (length == 0) {
        return;
    }
    // Most cells are short ASCII texts that fit even in the font's widest glyphs.
    if (avail >= 0 && length * maxCharWidth_ <= avail && IsAscii(text)) {
        return;
    }
    // n: the most leading characters whose drawn width fits.
    qsizetype n = -1;
    bool whole = false;
    if (asciiGlyphs_) {
        n = AsciiFitCount(
            length, [&text](qsizetype k) { return unsigned{text.at(k).unicode()}; }, avail, whole);
        if (whole) {
            return;
        }
    }
    // Reached with n = −1 when there is no glyph table, or when a character before the cut is not
    // printable ASCII.
    if (n < 0) {
        if (avail >= 0 && metrics_.horizontalAdvance(text) <= avail) {
            return;
        }
        n = 0;
        if (avail >= 0) {
            // Binary search for the longest prefix that fits, searching n..hi. hi starts at length
            // − 1 because the whole text is already known not to fit. mid rounds up, so that
            // setting n = mid always moves the search forward. For example, length 10 starts with
            // n 0, hi 9, mid 5.
            qsizetype hi = length - 1;
            while (n < hi) {
                const qsizetype mid = (n + hi + 1) / 2;
                if (metrics_.horizontalAdvance(text, static_cast<int>(mid)) <= avail) {
                    n = mid;
                } else {
                    hi = mid - 1;
                }
            }
        }
    }
    if (n < 3) {
        // Nothing to keep before the dots: show as many dots as characters fit.
        text = dots_.left(n);
        return;
    }
    // The last three characters that would fit give way to the dots. For example, n = 8 keeps 5
    // characters and adds "...".
    qsizetype keep = n - 3;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;  // never split a surrogate pair
    }
    text.truncate(keep);
    text += dots_;
}

bool AsciiCellRenderer::DrawAsciiCell(QPainter& painter, std::string_view chars, int width, int x,
                                      int baseline) {
    if (!asciiGlyphs_) {
        return false;
    }
    bool whole = false;
    const auto code = [chars](qsizetype k) {
        // Bytes are read as unsigned char, so a byte of 0x80 or above is over 0x7E. It sends the
        // cell to the fallback only if it comes before the cut.
        return unsigned{static_cast<unsigned char>(chars[static_cast<std::size_t>(k)])};
    };
    const qsizetype n = AsciiFitCount(static_cast<qsizetype>(chars.size()), code, width - 4, whole);
    if (n < 0) {
        return false;
    }
    // The same cut as FitInPlace: n - 3 characters and three dots, or n dots.
    const qsizetype keep = whole ? n : std::max<qsizetype>(n - 3, 0);
    const qsizetype dots = whole ? 0 : std::min<qsizetype>(n, 3);
    runGlyphs_.resize(static_cast<std::size_t>(keep + dots));
    runPositions_.resize(runGlyphs_.size());
    qreal pen = x;
    for (qsizetype k = 0; k < keep + dots; ++k) {
        const unsigned c = k < keep ? code(k) : unsigned{'.'};
        runGlyphs_[static_cast<std::size_t>(k)] = asciiGlyph_[c - 0x20];
        // Positions are absolute from x, so the run is drawn at the painter's origin.
        runPositions_[static_cast<std::size_t>(k)] = QPointF(pen, baseline);
        pen += asciiAdvance_[c - 0x20];
    }
    // A cell cut to nothing still returns true: it was handled, and nothing is left to draw.
    if (!runGlyphs_.empty()) {
        run_.setRawData(runGlyphs_.data(), runPositions_.data(),
                        static_cast<int>(runGlyphs_.size()));
        painter.drawGlyphRun(QPointF(0, 0), run_);
    }
    return true;
}

}  // namespace reduzer
