/*
 * Parses the command line before any Qt object exists, so a launch that already has an exit code
 * returns without creating the application.
 */
#include "app/qt/AppDelegate.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/ReadableStyle.h"
#include "app/qt/Startup.h"
#include "core/Allocator.h"

#include <QApplication>

int main(int argc, char** argv) {
    quorvane::tuneAllocator();
    const quorvane::Launch launch = quorvane::readCommandLine(argc, argv);
    if (launch.exitCode) return *launch.exitCode;
    QApplication application(argc, argv);
    quorvane::nameApplication();
    quorvane::installReadableStyle();

    quorvane::QtPlatform platform;
    // Declared after the platform it refers to, so it is destroyed first.
    quorvane::AppDelegate delegate(platform, [&platform] { platform.dismissChoosers(); });
    delegate.launch(launch.folder);
    platform.setWindow(delegate.window());
    return application.exec();
}
