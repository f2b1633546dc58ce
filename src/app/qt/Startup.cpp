#include "app/qt/Startup.h"

#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "core/Version.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QTextStream>

#include <cstdio>

namespace quorvane {

void nameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.org"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationVersion(toQString(version));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    QGuiApplication::setWindowIcon(style::applicationIcon());
    // Outside a desktop session no icon theme is set; the common one still has the named icons.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

Launch startup(QApplication& application) {
    nameApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brings drum kits made for current MPC software to classic MPC hardware samplers."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("An unpacked expansion folder to read at launch."),
                                 QStringLiteral("[FOLDER]"));
    if (!parser.parse(application.arguments())) {
        QTextStream(stderr) << parser.errorText() << '\n' << parser.helpText();
        return {.exitCode = 2};
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return {.exitCode = 0};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
                            << '\n';
        return {.exitCode = 0};
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        QTextStream(stderr) << "quorvane: give at most one expansion folder\n" << parser.helpText();
        return {.exitCode = 2};
    }
    Launch launch;
    if (!folders.isEmpty()) launch.folder = toPath(QFileInfo(folders.front()).absoluteFilePath());
    return launch;
}

}  // namespace quorvane
