// The window icon compiled into the desktop client: every hicolor size the desktop entry's icon
// comes in, each a picture of its size with something drawn in it (not Qt's blank default).
#include <QImage>
#include <QSet>
#include <QTest>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString IconPath(int size) {
    return QStringLiteral(":/icons/hicolor/%1x%1/apps/reduzer-dealer-admin.png").arg(size);
}

}  // namespace

class AppIconTest : public QObject {
    Q_OBJECT

  private slots:
    void EverySizeIsAPictureOfThatSize_data() {
        QTest::addColumn<int>("size");
        for (const int size : kSizes) {
            QTest::addRow("%dx%d", size, size) << size;
        }
    }

    void EverySizeIsAPictureOfThatSize() {
        QFETCH(int, size);
        const QImage image(IconPath(size));
        QVERIFY2(!image.isNull(), qPrintable(IconPath(size)));
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn: opaque pixels of more than one colour.
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 255) {
                    colours.insert(pixel);
                }
            }
        }
        QVERIFY2(colours.size() > 1, "the icon is blank or one flat colour");
    }
};

QTEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
