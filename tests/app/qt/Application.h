#pragma once

#include "app/qt/Startup.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace quorvane::test {

// The one application object of the test program, on the offscreen platform unless another is
// asked for, with its settings in a folder of its own, away from the user's.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "quorvane_app_qt_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Each test process has settings of its own: tests run in parallel and some write them.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        auto created = std::make_unique<QApplication>(argc, argv);
        nameApplication();
        return created;
    }();
}

}  // namespace quorvane::test
