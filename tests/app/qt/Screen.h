#pragma once

// What the window's tests share: a small expansion on disk, the window over the real application
// model and the step-by-step test platform, and the way a person reads and works its controls.

#include "app/AppModel.h"
#include "app/TestPlatform.h"
#include "app/qt/AppDelegate.h"
#include "app/qt/ExpansionView.h"
#include "support/Support.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class QPushButton;

namespace quorvane {

class Segmented;

namespace test {

// An expansion "Window Kit" with four programs, listed in this order:
// - Alpha: kick and snare on A01 and A02; "Gone" on A03 names a sample that does not exist.
// - Big: three long samples that need two 1.44 MB floppy images.
// - Broken: only missing samples, so its reader gives it an error.
// - High: pads 49 and 50 only, which the MPC 500 does not have: unconvertible there.
struct Kit {
    TempDir temp;
    std::filesystem::path root = temp / "Window Kit";

    Kit();
};

// The model, the view over it and the test platform beneath.
struct Screen {
    explicit Screen(QSize size = {820, 700}) {
        view.resize(size);
        view.show();
    }

    template <typename Widget>
    Widget* find(const char* name) const {
        auto* widget = view.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }

    // Scans the folder and runs every task until the model rests.
    void open(const std::filesystem::path& folder) {
        model.scan(folder);
        platform.settle();
    }

    QList<QWidget*> rows() const { return view.findChildren<QWidget*>(QStringLiteral("row")); }

    TestPlatform platform;
    AppModel model{platform};
    ExpansionView view{model};
};

// The delegate with the test platform: launch, menus and the guards against closing while busy.
struct App {
    App();
    TestPlatform platform;
    AppDelegate delegate{platform};
};

std::string text(const QString& value);
std::string shown(const QWidget* widget);
std::string enabled(const QWidget* widget);
// A segmented control as "[FILES]|HFE": the checked segment in brackets, then its state.
std::string segments(const Segmented* control);
// The segment of `control` showing `label`.
QPushButton* segment(const Screen& s, const char* control, const char* label);
// Picks a target in the "Your MPC" menu as the user does, then lets the re-plan finish.
void chooseTarget(Screen& s, int index);
// Clicks a segment as the user does, then lets the re-plan finish.
void clickSegment(Screen& s, const char* control, const char* label);
// Opens the details of a row in the active window, where shortcuts such as Escape work.
void openDetails(Screen& s, int row);

}  // namespace test
}  // namespace quorvane
