/*
 * Builds the fixtures the window tests run on and turns widgets into short strings that a test can
 * compare. The readers look at a control's present state and change nothing. Most of the actors
 * work a real control and then settle the test platform, so the re-plan has finished when they
 * return. openDetails() instead waits for an active window and leaves the platform as it is.
 */
#include "app/qt/Screen.h"

#include "app/qt/Application.h"
#include "app/qt/QtText.h"
#include "app/qt/Segmented.h"
#include "support/Kit.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <vector>

namespace quorvane::test {

namespace fixture = kit;
using kit::pad;
using kit::program;

Kit::Kit() {
    test::writeFile(root / "Expansion.xml", "<expansion><title>Window Kit</title></expansion>");
    fixture::writeBytes(root / "Samples/kick.wav", fixture::silentWav(4410));
    fixture::writeBytes(root / "Samples/snare.wav", fixture::silentWav(2205, 44100, 2));
    // At two bytes a frame, 300000 frames are 600000 bytes, so Big's three samples make 1.8 MB:
    // too much for one 1.44 MB image, enough room on two.
    for (const char* name : {"long1", "long2", "long3"})
        fixture::writeBytes(root / "Samples" / (std::string(name) + ".wav"), fixture::silentWav(300000));
    test::writeFile(root / "Alpha.xpm", program("Alpha", pad(1, "kick") + pad(2, "snare") + pad(3, "Gone")));
    test::writeFile(root / "Big.xpm", program("Big", pad(1, "long1") + pad(2, "long2") + pad(3, "long3")));
    test::writeFile(root / "Broken.xpm", program("Broken", pad(1, "Lost") + pad(2, "Missing")));
    test::writeFile(root / "High.xpm", program("High", pad(49, "kick") + pad(50, "snare")));
}

App::App() {
    ensureApplication();
    QSettings().clear();
}

std::string text(const QString& value) { return toStdString(value); }

// isVisible() also needs every ancestor to be shown, so a control inside a hidden pane reads
// "hidden".
std::string shown(const QWidget* widget) { return widget->isVisible() ? "shown" : "hidden"; }

std::string enabled(const QWidget* widget) { return widget->isEnabled() ? "enabled" : "disabled"; }

std::string segments(const Segmented* control) {
    if (!control->isVisible()) return "hidden";
    QStringList parts;
    for (const QPushButton* button : control->findChildren<QPushButton*>())
        parts << (button->isChecked() ? QStringLiteral("[%1]").arg(button->text()) : button->text());
    return text(parts.join(QLatin1Char('|'))) + (control->isEnabled() ? "" : " disabled");
}

QPushButton* segment(const Screen& s, const char* control, const char* label) {
    for (QPushButton* button : s.find<Segmented>(control)->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(label)) return button;
    }
    // This failure does not end the test, so callers have to check for the null pointer.
    ADD_FAILURE() << "no segment " << label << " in " << control;
    return nullptr;
}

void chooseTarget(Screen& s, int index) {
    s.find<QComboBox>("target")->setCurrentIndex(index);
    s.platform.settle();
}

void clickSegment(Screen& s, const char* control, const char* label) {
    if (QPushButton* button = segment(s, control, label)) QTest::mouseClick(button, Qt::LeftButton);
    s.platform.settle();
}

void openDetails(Screen& s, int row) {
    s.view.activateWindow();
    // The assertion returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    QTest::mouseClick(s.rows()[row]->findChild<QPushButton*>(QStringLiteral("details")), Qt::LeftButton);
}

}  // namespace quorvane::test
