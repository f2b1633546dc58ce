#include "app/qt/Application.h"

#include "app/qt/ReadableStyle.h"
#include "app/qt/Startup.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::test {

namespace {

int argc = 1;
char name[] = "quorvane_app_qt_tests";
char* argv[] = {name, nullptr};
std::unique_ptr<QTemporaryDir> config;
std::unique_ptr<QApplication> application;

// Qt's own global objects are gone by the time static destructors run, so the application
// object goes when the tests are over.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        application.reset();
        config.reset();
    }
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

void ensureApplication() {
    if (application) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test process has settings of its own: tests run in parallel and some write them.
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    application = std::make_unique<QApplication>(argc, argv);
    nameApplication();
    installReadableStyle();
}

}  // namespace quorvane::test
