#include "app/qt/Segmented.h"

#include "app/qt/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopedValueRollback>

namespace quorvane {

Segmented::Segmented(const QString& title, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), layout_(new QHBoxLayout(this)) {
    setAccessibleName(title);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_->setExclusive(true);
    // Whatever checks a segment picks it: a click, the keyboard or a screen reader's toggle action;
    // only setCurrent() and setItems() check one without it being picked.
    connect(group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked && !setting_) emit activated(index);
    });
}

void Segmented::setItems(const QStringList& items) {
    if (items == items_) return;
    const QScopedValueRollback<bool> setting(setting_, true);
    const int checked = current();
    for (QAbstractButton* button : group_->buttons()) {
        group_->removeButton(button);
        delete button;
    }
    items_ = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QPushButton(items[i], this);
        button->setCheckable(true);
        button->setFont(style::font(11, QFont::Medium));
        button->setAccessibleName(items[i]);
        button->setAccessibleDescription(accessibleName());
        // Joined segments: outer corners rounded, inner borders shared.
        const bool first = i == 0;
        const bool last = i == items.size() - 1;
        // Colours of our own, so that a disabled control and the focus on the checked segment stay
        // visible in dark themes as in light ones.
        const QPalette& colours = palette();
        const QColor text = colours.color(QPalette::Active, QPalette::ButtonText);
        const QColor label = colours.color(QPalette::Active, QPalette::HighlightedText);
        const QColor fill = style::readable(colours.color(QPalette::Active, QPalette::Highlight), label, 4.5);
        const QColor outline = style::disabled(this);
        const QString corners =
            (first ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
                   : QStringLiteral("border-left: none;")) +
            (last ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;") : QString());
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; %2 padding: 3px 8px; background: %3; color: %4; "
                           "min-height: 18px; }"
                           "QPushButton:checked { background: %5; color: %6; border-color: %5; }"
                           "QPushButton:focus { border: 2px solid %7; padding: 2px 7px; }"
                           "QPushButton:checked:focus { border-color: %8; }"
                           "QPushButton:disabled { background: transparent; color: %1; border-color: %1; }"
                           "QPushButton:checked:disabled { background: %1; color: %9; }")
                .arg(outline.name(), corners, colours.color(QPalette::Active, QPalette::Button).name(), text.name(),
                     fill.name(), label.name(), style::focus(this).name(),
                     colours.color(QPalette::Active, QPalette::WindowText).name(),
                     colours.color(QPalette::Active, QPalette::Window).name()));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout_->addWidget(button);
    }
    setCurrent(checked);
}

void Segmented::setCurrent(int index) {
    const QScopedValueRollback<bool> setting(setting_, true);
    QAbstractButton* button = group_->button(index);
    // Tab stops once per control, on the checked segment; the arrow keys move between segments.
    for (QAbstractButton* other : group_->buttons())
        other->setFocusPolicy(other == button || (!button && other == group_->buttons().front()) ? Qt::StrongFocus
                                                                                                 : Qt::ClickFocus);
    if (button) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; lift that rule to clear them all.
    group_->setExclusive(false);
    for (QAbstractButton* other : group_->buttons()) other->setChecked(false);
    group_->setExclusive(true);
}

QList<QWidget*> Segmented::segments() const {
    QList<QWidget*> result;
    for (QAbstractButton* button : group_->buttons()) result << button;
    return result;
}

// The group answers -1 when no segment is checked, a value setCurrent() accepts as "none".
int Segmented::current() const { return group_->checkedId(); }

void Segmented::focusCurrent() {
    // Does nothing when no segment is checked, or when the checked one is disabled or not on
    // screen.
    if (QAbstractButton* button = group_->checkedButton(); button && button->isEnabled() && button->isVisible())
        button->setFocus();
}

}  // namespace quorvane
