// reduzer-screenshots: renders the desktop client's windows into the documentation pictures.
//   reduzer-screenshots --output DIR [--rows N]
// Built only with -DREDUZER_SCREENSHOTS=ON; scripts/screenshots.sh runs it under Xvfb.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include "app/app_font.h"
#include "app/dealer_admin_app.h"
#include "commands/settings.h"
#include "window_shots.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    reduzer::UseDealerFont();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves the pictures of the client's windows."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("output"), QStringLiteral("Folder of the PNG files."),
                      QStringLiteral("DIR"), QStringLiteral("docs")});
    parser.addOption({QStringLiteral("rows"),
                      QStringLiteral("Sample accounts in the own account window."),
                      QStringLiteral("N"), QStringLiteral("300")});
    parser.process(app);

    const QString output = parser.value(QStringLiteral("output"));
    const QDir dir(output);
    if (!dir.exists() && !QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(output));
        return 1;
    }
    // The window writes its log into the data folder; keep the real one clean.
    QTemporaryDir data;
    reduzer::SettingsOverrides overrides;
    overrides.dataDir = data.path().toStdString();
    std::string error;
    const auto settings = reduzer::ResolveSettings(overrides, data.path().toStdString(), error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    reduzer::DealerAdminApp dealer(*settings);
    bool ok = reduzer::TakeWindowShots(dealer, dir);
    ok = reduzer::TakeOwnAccountShot(dir, parser.value(QStringLiteral("rows")).toInt()) && ok;
    return ok ? 0 : 1;
}
