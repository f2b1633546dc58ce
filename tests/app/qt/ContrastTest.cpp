// What a person with weak sight sees of the window, measured on its offscreen renders in a light
// theme and two dark ones: every text at 4.5:1 against what it is drawn on, and every control's
// edge, bar and focus ring at 3:1 (WCAG 2.1, contrast minimum and non-text contrast).

#include "app/qt/Application.h"
#include "app/qt/QtText.h"
#include "app/qt/Screen.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using test::ensureApplication;
using test::Kit;
using test::Screen;

struct Colour {
    QPalette::ColorRole role;
    QRgb active;  // also the inactive window's
    QRgb disabled;
};

// The palettes Qt takes from two dark desktops, as read from a running application: GTK's
// Adwaita in its dark variant through Qt's GTK platform theme, and KDE's Breeze Dark colour scheme
// through its kdeglobals.
const std::vector<Colour> adwaitaDark = {
    {QPalette::WindowText, 0xfff0f0f0, 0xff828282},    {QPalette::Button, 0xff323232, 0xff323232},
    {QPalette::Light, 0xff4b4b4b, 0xff4b4b4b},         {QPalette::Midlight, 0xff2a2a2a, 0xff2a2a2a},
    {QPalette::Dark, 0xff212121, 0xffbebebe},          {QPalette::Mid, 0xff262626, 0xff262626},
    {QPalette::Text, 0xfff0f0f0, 0xff828282},          {QPalette::BrightText, 0xff4b4b4b, 0xff4b4b4b},
    {QPalette::ButtonText, 0xfff0f0f0, 0xff828282},    {QPalette::Base, 0xff242424, 0xff323232},
    {QPalette::Window, 0xff323232, 0xff323232},        {QPalette::Shadow, 0xff191919, 0xff252525},
    {QPalette::Highlight, 0xff308cc6, 0xff919191},     {QPalette::HighlightedText, 0xfff0f0f0, 0xfff0f0f0},
    {QPalette::Link, 0xff308cc6, 0xff308cc6},          {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
    {QPalette::AlternateBase, 0xff2b2b2b, 0xff2b2b2b}, {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
    {QPalette::ToolTipText, 0xff000000, 0xff000000},
};
const std::vector<Colour> breezeDark = {
    {QPalette::WindowText, 0xfffcfcfc, 0xff626c76},    {QPalette::Button, 0xff31363b, 0xff31363b},
    {QPalette::Light, 0xff181b1d, 0xff181b1d},         {QPalette::Midlight, 0xff25292c, 0xff25292c},
    {QPalette::Dark, 0xff626c76, 0xff626c76},          {QPalette::Mid, 0xff41484e, 0xff41484e},
    {QPalette::Text, 0xfffcfcfc, 0xff626c76},          {QPalette::BrightText, 0xffffffff, 0xffffffff},
    {QPalette::ButtonText, 0xfffcfcfc, 0xff626c76},    {QPalette::Base, 0xff1b1e20, 0xff31363b},
    {QPalette::Window, 0xff2a2e32, 0xff31363b},        {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
    {QPalette::Highlight, 0xff3daee9, 0xff41484e},     {QPalette::HighlightedText, 0xfffcfcfc, 0xff25292c},
    {QPalette::Link, 0xff1d99f3, 0xff1d99f3},          {QPalette::LinkVisited, 0xff9b59b6, 0xff9b59b6},
    {QPalette::AlternateBase, 0xff232629, 0xff232629}, {QPalette::ToolTipBase, 0xff31363b, 0xff31363b},
    {QPalette::ToolTipText, 0xfffcfcfc, 0xfffcfcfc},
};

QPalette paletteOf(const std::vector<Colour>& colours) {
    QPalette palette;
    for (const Colour& c : colours) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, c.role, QColor::fromRgba(c.active));
        palette.setColor(QPalette::Disabled, c.role, QColor::fromRgba(c.disabled));
    }
    return palette;
}

// The view drawn as it is on screen.
QImage render(QWidget* view) { return view->grab().toImage(); }

// Where `widget`'s point `at` lies on the view's render.
QPoint on(const QWidget* view, const QWidget* widget, QPoint at = {}) {
    return widget->mapTo(view, at) * view->devicePixelRatioF();
}

// The highest contrast between a pixel of `area` and `behind`: a text or an edge at its fullest.
double strongest(const QImage& image, const QRect& area, const QColor& behind) {
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, style::contrast(image.pixelColor(x, y), behind));
    }
    return best;
}

// The contrast of what focus adds: among the pixels that differ between the two renders, the one
// that stands out most against `behind`.
double ringContrast(const QImage& without, const QImage& with, const QRect& area, const QColor& behind) {
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (without.pixel(x, y) != with.pixel(x, y))
                best = std::max(best, style::contrast(with.pixelColor(x, y), behind));
        }
    }
    return best;
}

QRect areaOf(const QWidget* view, const QWidget* widget) { return {on(view, widget), widget->size()}; }

// The box of a check box on the view's render.
QRect boxOf(const QWidget* view, const QCheckBox* check) {
    QStyleOptionButton option;
    option.initFrom(check);
    const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    return {on(view, check, box.topLeft()), box.size()};
}

TEST(Contrast, textsEdgesBarsAndFocusRingsStandOutInLightAndDarkThemes) {
    ensureApplication();
    Kit kit;
    const QPalette original = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } themes[] = {
        {"light", original}, {"GTK Adwaita:dark", paletteOf(adwaitaDark)}, {"KDE Breeze Dark", paletteOf(breezeDark)}};
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.name);
        QApplication::setPalette(theme.palette);
        {
            Screen s;
            s.open(kit.root);
            QWidget* view = &s.view;
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view));
            const QColor window = view->palette().color(QPalette::Window);
            const QColor base = view->palette().color(QPalette::Base);
            QImage shot = render(view);
            const QList<QWidget*> rows = s.rows();
            ASSERT_EQ(rows.size(), 4);

            // The missing-samples badge of Alpha: its text and icon against its own tint.
            {
                SCOPED_TRACE("badge");
                auto* badge = rows[0]->findChild<QPushButton*>(QStringLiteral("badge"));
                ASSERT_TRUE(badge->isVisible());
                const QRect area = areaOf(view, badge);
                const QColor tint = shot.pixelColor(area.left() + 3, area.center().y());
                EXPECT_GE(strongest(shot, area, tint), 4.5);
                EXPECT_GE(style::contrast(style::warning(view), tint), 4.5);
            }
            // Check boxes: the edge of an unticked box against the list and the window, enabled
            // (Alpha, ticked off here) and disabled (Broken, which cannot be converted).
            s.model.setSelected({s.model.rows()[1].id()});
            shot = render(view);
            const auto boxEdge = [&](const QCheckBox* check) {
                const QRect box = boxOf(view, check);
                const QColor outside = shot.pixelColor(box.left() - 2, box.center().y());
                return std::min(style::contrast(shot.pixelColor(box.left(), box.center().y()), outside),
                                style::contrast(shot.pixelColor(box.center().x(), box.top()), outside));
            };
            for (const auto& [row, enabled] : {std::pair{0, true}, std::pair{2, false}}) {
                SCOPED_TRACE(row);
                auto* check = rows[row]->findChild<QCheckBox*>(QStringLiteral("convert"));
                ASSERT_FALSE(check->isChecked());
                ASSERT_EQ(check->isEnabled(), enabled);
                EXPECT_GE(boxEdge(check), 3.0);
            }
            for (const char* name : {"mono", "octave"}) {
                SCOPED_TRACE(name);
                EXPECT_GE(boxEdge(s.find<QCheckBox>(name)), 3.0);
            }

            // Capacity bars: the fill against the track inside, the track's edge against the list.
            {
                SCOPED_TRACE("memory bar");
                auto* bar = rows[1]->findChild<QProgressBar*>(QStringLiteral("memoryBar"));
                ASSERT_GT(bar->value(), 0);
                const QRect area = areaOf(view, bar);
                const int middle = area.center().y();
                const QColor track = shot.pixelColor(area.right() - 4, middle);
                EXPECT_GE(style::contrast(shot.pixelColor(area.left() + 2, middle), track), 3.0) << "fill";
                const QColor outside = shot.pixelColor(area.center().x(), area.top() - 2);
                EXPECT_GE(style::contrast(shot.pixelColor(area.center().x(), area.top()), outside), 3.0) << "edge";
            }

            // DO IT: its edge against the window, enabled; its outline and text, disabled.
            {
                SCOPED_TRACE("DO IT");
                auto* doIt = s.find<QPushButton>("doIt");
                ASSERT_TRUE(doIt->isEnabled());
                const QRect area = areaOf(view, doIt);
                EXPECT_GE(style::contrast(shot.pixelColor(area.center().x(), area.top()), window), 3.0);
                s.model.setSelected({});
                shot = render(view);
                ASSERT_FALSE(doIt->isEnabled());
                EXPECT_GE(style::contrast(shot.pixelColor(area.center().x(), area.top()), window), 3.0);
                EXPECT_GE(strongest(shot, area.adjusted(3, 3, -3, -3), window), 3.0);
                s.model.setSelected({s.model.rows()[1].id()});
            }

            // The focus ring that Tab brings, on each kind of control the page has.
            {
                auto* card = s.find<QWidget>("card");
                const std::vector<std::pair<QWidget*, QColor>> focusable = {
                    {card->findChild<QPushButton*>(), base},
                    {s.find<QComboBox>("target"), window},
                    {test::segment(s, "format", "HFE"), window},
                    {s.find<QCheckBox>("mono"), window},
                    {rows[1]->findChild<QCheckBox*>(QStringLiteral("convert")), base},
                    {rows[1]->findChild<QPushButton*>(QStringLiteral("details")), base},
                    {s.find<QPushButton>("selectAll"), window},
                    {s.find<QPushButton>("doIt"), window},
                };
                for (const auto& [widget, behind] : focusable) {
                    SCOPED_TRACE(test::text(widget->objectName() + QLatin1Char(' ') + widget->accessibleName()));
                    view->setFocus(Qt::OtherFocusReason);
                    const QImage without = render(view);
                    widget->setFocus(Qt::TabFocusReason);
                    ASSERT_TRUE(widget->hasFocus());
                    // As a press of Tab marks it: the style shows the focus the keyboard moved.
                    view->setAttribute(Qt::WA_KeyboardFocusChange);
                    const QRect area = areaOf(view, widget).adjusted(-3, -3, 3, 3);
                    EXPECT_GE(ringContrast(without, render(view), area, behind), 3.0);
                }
            }

            // Captions and headings stay readable while the options are greyed out, as during a scan.
            s.model.scan(kit.root);
            shot = render(view);
            int captions = 0;
            for (const QLabel* label : s.find<QWidget>("options")->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                SCOPED_TRACE(test::text(label->text()));
                ASSERT_FALSE(label->isEnabled());
                EXPECT_GE(strongest(shot, areaOf(view, label), window), 4.5);
                ++captions;
            }
            EXPECT_GE(captions, 6);  // the headings, the format caption and the audio caption
            // A greyed-out control's own text is exempt from 4.5:1, but stays legible at 3:1.
            for (QWidget* control : {static_cast<QWidget*>(s.find<QCheckBox>("mono")),
                                     static_cast<QWidget*>(s.find<QComboBox>("target"))}) {
                SCOPED_TRACE(test::text(control->objectName()));
                ASSERT_FALSE(control->isEnabled());
                EXPECT_GE(strongest(shot, areaOf(view, control).adjusted(18, 3, -18, -3), window), 3.0);
            }
            s.platform.settle();
        }
        QApplication::setPalette(original);
    }
}

}  // namespace
}  // namespace quorvane
