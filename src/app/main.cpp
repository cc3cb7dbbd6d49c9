// reduzer-dealer-admin: the desktop client for dealers of the TARN Box.
#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>

#include <unistd.h>

#include <cstdio>

#include "app/app_font.h"
#include "app/dealer_admin_app.h"
#include "app/main_unit.h"
#include "commands/settings.h"
#include "reduzer_config.h"

namespace {

// Usage and settings errors: on standard error, and in a box as well when the program was
// started from the desktop, where nobody reads standard error.
int Fail(const QString& text) {
    std::fprintf(stderr, "reduzer-dealer-admin: %s\n", qPrintable(text));
    const QString platform = QGuiApplication::platformName();
    if (isatty(STDERR_FILENO) == 0 && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal")) {
        QMessageBox::critical(nullptr, QStringLiteral("REDUZER Dealer Admin Client"), text);
    }
    return 2;
}

struct Options {
    QCommandLineOption help{QStringLiteral("help")};
    QCommandLineOption version{QStringLiteral("version")};
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Account server address (default: the built-in "
                                             "host, port 8080)."),
                              QStringLiteral("HOST[:PORT]")};
    QCommandLineOption serverKeys{
        QStringLiteral("server-keys"),
        QStringLiteral("PEM file with the server's two RSA public keys (default: built in)."),
        QStringLiteral("FILE")};
    QCommandLineOption dataDir{
        QStringLiteral("data-dir"),
        QStringLiteral("Folder of the log file, the serial list file and Accounts.txt."),
        QStringLiteral("DIR")};
    QCommandLineOption boxPort{
        QStringLiteral("box-port"),
        QStringLiteral("Use this serial device as the box instead of discovering one."),
        QStringLiteral("DEVICE")};

    explicit Options(QCommandLineParser& parser) {
        parser.setApplicationDescription(QStringLiteral("REDUZER Dealer Admin Client"));
        help = parser.addHelpOption();
        version = parser.addVersionOption();
        parser.addOptions({server, serverKeys, dataDir, boxPort});
    }
};

void SetNames() {
    QCoreApplication::setApplicationName(QStringLiteral("reduzer-dealer-admin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(REDUZER_VERSION));
}

// --help and --version print and exit without a display.
void AnswerHelpOrVersion(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        asked = asked || arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" ||
                arg == "--version" || arg == "-v";
    }
    if (!asked) {
        return;
    }
    QCoreApplication core(argc, argv);
    SetNames();
    QCommandLineParser parser;
    const Options options(parser);
    if (parser.parse(QCoreApplication::arguments())) {
        if (parser.isSet(options.help)) {
            parser.showHelp(0);
        }
        if (parser.isSet(options.version)) {
            parser.showVersion();
        }
    }
}

// The desktop entry's icon in every hicolor size, compiled in by cmake/packaging.cmake.
QIcon DealerAdminIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        icon.addFile(sizes.next() + QStringLiteral("/apps/reduzer-dealer-admin.png"));
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    SetNames();
    QApplication::setWindowIcon(DealerAdminIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("reduzer-dealer-admin"));
    reduzer::UseDealerFont();

    QCommandLineParser parser;
    const Options options(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        return Fail(parser.errorText() + QStringLiteral("\nTry --help."));
    }
    if (parser.isSet(options.help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(options.version)) {
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Fail(QStringLiteral("unexpected argument: ") +
                    parser.positionalArguments().constFirst() + QStringLiteral("\nTry --help."));
    }

    reduzer::SettingsOverrides overrides;
    overrides.server = parser.value(options.server).toStdString();
    overrides.serverKeys = parser.value(options.serverKeys).toStdString();
    overrides.dataDir = parser.value(options.dataDir).toStdString();
    overrides.boxPort = parser.value(options.boxPort).toStdString();
    std::string error;
    const std::optional<reduzer::ClientSettings> settings = reduzer::ResolveSettings(
        overrides, QCoreApplication::applicationDirPath().toStdString(), error);
    if (!settings) {
        return Fail(QString::fromStdString(error));
    }

    reduzer::DealerAdminApp dealer(*settings);
    dealer.Form().show();
    return QApplication::exec();
}
