/*
 * Gives the application its names and icons and turns the command line into a Launch.
 * readCommandLine() sets the core names itself and creates no application object, so it can run
 * before one exists. Its result carries an exit code after help, version or a usage error, and
 * otherwise the folder to open, if one was given.
 */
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

namespace {

// QSettings picks its default store by these names, so changing one can cut users off from their
// saved settings. Both functions below call this; a second call just sets the same values again.
void setNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.org"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
    QCoreApplication::setApplicationVersion(toQString(version));
}

}  // namespace

void nameApplication() {
    setNames();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    QGuiApplication::setWindowIcon(style::applicationIcon());
    // Outside a desktop session no icon theme is set; the common one still has the named icons.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

Launch readCommandLine(int argc, char** argv) {
    setNames();
    QStringList arguments;
    // argv[0] is kept because parse() takes the first entry as the program's name and skips it.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brings drum kits made for current MPC software to classic MPC hardware samplers."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    parser.addOption(help);
    parser.addOption(versionOption);
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("An unpacked expansion folder to read at launch."),
                                 QStringLiteral("[FOLDER]"));
    // Without an application object the parser cannot know the program's name.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("quorvane"));
    // parse() only reports, where process() would exit by itself. Errors are handled before the
    // options, so an unknown option next to --help prints the error and gives 2, not 0.
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << "quorvane: " << parser.errorText() << '\n' << usage;
        return {.exitCode = 2};
    }
    // Help is tested first, so -h together with -v prints only the help.
    if (parser.isSet(help)) {
        QTextStream(stdout) << usage;
        return {.exitCode = 0};
    }
    if (parser.isSet(versionOption)) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
                            << '\n';
        return {.exitCode = 0};
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        QTextStream(stderr) << "quorvane: give at most one expansion folder\n" << usage;
        return {.exitCode = 2};
    }
    Launch launch;
    // A relative argument is resolved against the current directory at launch: "kits" given in
    // /home/me becomes /home/me/kits. Whether the folder exists is not checked here.
    if (!folders.isEmpty()) launch.folder = toPath(QFileInfo(folders.front()).absoluteFilePath());
    return launch;
}

}  // namespace quorvane
