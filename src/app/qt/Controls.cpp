/*
 * Makes small widgets with the window's styles already applied and returns them as children of the
 * given parent. The heading and caption makers build on label(), so they share its plain-text
 * format.
 */
#include "app/qt/Controls.h"

#include "app/qt/Style.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace quorvane {

QLabel* label(const QString& text, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    // Left to itself, QLabel guesses the format, and a name such as "<b>Kit</b>" would be rendered
    // as markup instead of shown as written.
    result->setTextFormat(Qt::PlainText);
    return result;
}

QLabel* headingLabel(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    style::heading(result);
    return result;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    style::caption(result);
    return result;
}

// The transparent border reserves the pixel that the focus border takes, so the text does not
// shift when the button gains focus. The colours are written into the style sheet by name when the
// button is made.
QPushButton* borderlessButton(const QString& text, QWidget* parent, double points) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(style::font(points, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // Colours of our own: the palette's link and disabled colours can fall below a readable contrast.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 3px; "
                       "padding: 1px 2px; color: %1; background: transparent; }"
                       "QPushButton:disabled { color: %2; }"
                       "QPushButton:focus { text-decoration: underline; border-color: %3; }")
            .arg(style::link(parent).name(), style::disabled(parent).name(), style::focus(parent).name()));
    return button;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: palette(midlight); border: none;"));
    return line;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace quorvane
