/*
 * Turns the application's font, palette and icon theme into the fonts, colours and icons the
 * widgets use. The colour functions read the palette's active group, from the widget or else the
 * application, blend where a softer shade is wanted, and pass the result through a contrast
 * correction against the window and list backgrounds. Nothing is cached, so each call reflects the
 * palette of that moment, and a colour already handed out does not follow a later theme change.
 */
#include "app/qt/Style.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace quorvane::style {

QFont font(double points, QFont::Weight weight) {
    QFont result = QApplication::font();
    // QFontInfo gives the size in pixels even when the application's font is set in points, where
    // QFont::pixelSize() would return -1.
    const double normalPixels = QFontInfo(result).pixelSize();
    // With normal text at 16 pixels the scale is 16/13, so 11 points become 13.5, rounded to 14
    // pixels; at 13 pixels or below they stay 11.
    const double scale = std::max(1.0, normalPixels / 13.0);
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(points * scale))));
    result.setWeight(weight);
    return result;
}

namespace {

QPalette paletteOf(const QWidget* widget) { return widget ? widget->palette() : QApplication::palette(); }

// `a` moved towards `b` by `share` (0 keeps `a`).
QColor blend(const QColor& a, const QColor& b, double share) {
    const auto mix = [share](float x, float y) { return static_cast<float>(x * (1 - share) + y * share); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

// Relative luminance of a colour in sRGB.
double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Readable against the window and the list background at once: text of this kind sits on both.
QColor readableOnPage(const QColor& color, const QPalette& palette, double ratio) {
    // The second pass starts from the first one's result; with both backgrounds on the same side
    // of readable()'s luminance threshold, it moves the colour further the same way.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor first = readable(color, window, ratio);
    return readable(first, base, ratio);
}

constexpr double textRatio = 4.5;
constexpr double disabledRatio = 3.0;

}  // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black: black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// At the 0.18 threshold black and white both reach about 4.6:1, so the chosen target can meet any
// ratio up to 4.5. A higher ratio may end at plain black or white without being met.
QColor readable(const QColor& color, const QColor& background, double ratio) {
    if (contrast(color, background) >= ratio) return color;
    // Towards black on a light background, towards white on a dark one; a step of 2 % each time.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor result = color;
    // Each step blends from the original colour, not the previous result, so the steps are even
    // and the fiftieth is exactly the target.
    for (int step = 1; step <= 50 && contrast(result, background) < ratio; ++step)
        result = blend(color, target, step / 50.0);
    return result;
}

QColor secondary(const QWidget* widget) {
    const QPalette palette = paletteOf(widget);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    // A secondary label is the text colour faded towards the background, as far as it stays readable.
    return readableOnPage(blend(text, background, 0.42), palette, textRatio);
}

QColor failure(const QWidget* widget) { return readableOnPage(QColor(0xd3, 0x2f, 0x2f), paletteOf(widget), textRatio); }

namespace {

const QColor orange(0xe0, 0x7b, 0x00);

}  // namespace

QColor warningTint(const QWidget* widget) {
    return blend(paletteOf(widget).color(QPalette::Active, QPalette::Base), orange, 0.12);
}

QColor warning(const QWidget* widget) {
    const QPalette palette = paletteOf(widget);
    // The tint is a third background, so the page's colour is corrected once more against it.
    return readable(readableOnPage(orange, palette, textRatio), warningTint(widget), textRatio);
}

QColor link(const QWidget* widget) {
    const QPalette palette = paletteOf(widget);
    return readableOnPage(palette.color(QPalette::Active, QPalette::Link), palette, textRatio);
}

QColor disabled(const QWidget* widget) { return disabled(paletteOf(widget)); }

// Starts from the active text, not the palette's disabled group, whose own fading therefore has no
// effect here. Black on white becomes a 55 % grey at about 3.3:1, which needs no correction.
QColor disabled(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    return readableOnPage(blend(text, background, 0.55), palette, disabledRatio);
}

QColor focus(const QWidget* widget) {
    const QPalette palette = paletteOf(widget);
    return readableOnPage(palette.color(QPalette::Active, QPalette::Highlight), palette, disabledRatio);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    // Greyed out with its pane, a text stays readable: the pane's controls show that it is disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, color);
    widget->setPalette(palette);
}

// secondary() reads the label's text colour before setTextColor() replaces it, so a repeated call
// fades the colour set by the last one.
void caption(QLabel* label) {
    label->setFont(font(11));
    setTextColor(label, secondary(label));
}

void heading(QLabel* label) {
    label->setFont(font(10, QFont::DemiBold));
    setTextColor(label, secondary(label));
}

QIcon themed(const char* name, QStyle::StandardPixmap fallback) {
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

QPixmap symbol(const char* name, QStyle::StandardPixmap fallback, int side, const QColor& color, qreal ratio) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name) + QStringLiteral("-symbolic"));
    if (icon.isNull()) icon = themed(name, fallback);
    QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's transparency and replaces its colours, so the fill leaves only the
    // shape in `color`.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    // The painter has to let go of the pixmap before it is returned.
    tint.end();
    return pixmap;
}

QIcon applicationIcon() { return QIcon(QStringLiteral(":/org.quorvane.Quorvane.svg")); }

}  // namespace quorvane::style
