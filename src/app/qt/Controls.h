#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace quorvane {

// Plain-text labels in the window's text styles; the parent owns each.
QLabel* label(const QString& text, QWidget* parent);
// Label style: small semibold secondary text, for section and column headings.
QLabel* headingLabel(const QString& text, QWidget* parent);
// Caption style: small secondary text.
QLabel* captionLabel(const QString& text, QWidget* parent);

// A borderless text button in the link colour, as the list's small actions are drawn.
QPushButton* borderlessButton(const QString& text, QWidget* parent, double points);

// A one-pixel horizontal line between list entries.
QFrame* divider(QWidget* parent);

// Sets the label's text only when it differs, so an unchanged text keeps its selection.
void setTextIfChanged(QLabel* label, const QString& text);

}  // namespace quorvane
