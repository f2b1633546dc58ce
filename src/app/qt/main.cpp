#include "app/qt/AppDelegate.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/Startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const auto launch = quorvane::startup(application);
    if (launch.exitCode) return *launch.exitCode;

    quorvane::QtPlatform platform;
    quorvane::AppDelegate delegate(platform, [&platform] { platform.dismissChoosers(); });
    delegate.launch(launch.folder);
    platform.setWindow(delegate.window());
    return application.exec();
}
