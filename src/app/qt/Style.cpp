#include "app/qt/Style.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace quorvane::style {

QFont font(double points, QFont::Weight weight) {
    QFont result = QApplication::font();
    const double normalPixels = QFontInfo(result).pixelSize();
    const double scale = std::max(1.0, normalPixels / 13.0);
    result.setPixelSize(std::max(1, static_cast<int>(points * scale + 0.5)));
    result.setWeight(weight);
    return result;
}

QColor secondary(const QWidget* widget) {
    const QPalette& palette = widget ? widget->palette() : QApplication::palette();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    // About the contrast of a secondary label on the desktop's own themes.
    const double mix = 0.42;
    return QColor::fromRgbF(static_cast<float>(text.redF() * (1 - mix) + background.redF() * mix),
                            static_cast<float>(text.greenF() * (1 - mix) + background.greenF() * mix),
                            static_cast<float>(text.blueF() * (1 - mix) + background.blueF() * mix));
}

QColor failure() { return QColor(0xd3, 0x2f, 0x2f); }

QColor warning() { return QColor(0xe0, 0x7b, 0x00); }

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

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
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    tint.end();
    return pixmap;
}

QIcon applicationIcon() { return QIcon(QStringLiteral(":/org.quorvane.Quorvane.svg")); }

}  // namespace quorvane::style
