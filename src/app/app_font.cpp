#include "app/app_font.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace reduzer {

QString UseDealerFont() {
    static const char* const kTahomaFiles[] = {
        "/usr/share/wine/fonts/tahoma.ttf",
        "/usr/share/wine/fonts/tahomabd.ttf",
    };
    for (const char* file : kTahomaFiles) {
        if (QFile::exists(QLatin1String(file))) {
            QFontDatabase::addApplicationFont(QLatin1String(file));
        }
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);
    return QFontInfo(font).family();
}

}  // namespace reduzer
