#include "forms/glyph_images.h"

#include <QAbstractButton>
#include <QFile>

namespace reduzer {

namespace {

QString GlyphPath(int index) {
    return QStringLiteral(":/glyphs/glyph_%1.png").arg(index, 2, 10, QLatin1Char('0'));
}

}  // namespace

GlyphImages::GlyphImages() {
    for (int i = 0; i < 100; ++i) {
        if (QFile::exists(GlyphPath(i))) {
            indexes_.append(i);
        }
    }
}

const GlyphImages& GlyphImages::Shared() {
    static const GlyphImages shared;
    return shared;
}

QIcon GlyphImages::Icon(int index) const {
    return Has(index) ? QIcon(GlyphPath(index)) : QIcon();
}

bool GlyphImages::Has(int index) const {
    return indexes_.contains(index);
}

QList<int> GlyphImages::indexes() const {
    return indexes_;
}

void GlyphImages::ApplyTo(QAbstractButton* button, int index) const {
    button->setIcon(Icon(index));
    button->setIconSize(kSize);
    button->setProperty("glyphIndex", index);
}

}  // namespace reduzer
