// GlyphImages: the small pictures of the command buttons, the dialogs and the own account
// window, by index. Which index a control shows is part of the window's design; the pictures
// themselves are drawn by glyphs/make_glyphs.py.
#pragma once

#include <QIcon>
#include <QList>
#include <QSize>

class QAbstractButton;

namespace reduzer {

class GlyphImages {
  public:
    static constexpr int kStop = 20;      // the running command's Stop, and every Cancel
    static constexpr int kContinue = 39;  // every dialog's Continue
    static constexpr QSize kSize{16, 16};

    static const GlyphImages& Shared();

    // A null icon for an index without a picture.
    QIcon Icon(int index) const;
    bool Has(int index) const;
    QList<int> indexes() const;

    // Puts glyph index on the button and records the index in its "glyphIndex" property.
    void ApplyTo(QAbstractButton* button, int index) const;

  private:
    GlyphImages();
    QList<int> indexes_;
};

}  // namespace reduzer
