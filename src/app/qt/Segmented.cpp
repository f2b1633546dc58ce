#include "app/qt/Segmented.h"

#include "app/qt/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace quorvane {

Segmented::Segmented(const QString& title, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), layout_(new QHBoxLayout(this)) {
    setAccessibleName(title);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &Segmented::activated);
}

void Segmented::setItems(const QStringList& items) {
    if (items == items_) return;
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
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid palette(mid); %1 %2 padding: 3px 8px; background: palette(button); "
            "min-height: 18px; }"
            "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); "
            "border-color: palette(highlight); }"
            "QPushButton:focus { border-color: palette(highlight); }")
                                  .arg(first ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
                                             : QStringLiteral("border-left: none;"),
                                       last ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                                            : QString()));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout_->addWidget(button);
    }
    setCurrent(checked);
}

void Segmented::setCurrent(int index) {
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

int Segmented::current() const { return group_->checkedId(); }

void Segmented::focusCurrent() {
    if (QAbstractButton* button = group_->checkedButton(); button && button->isEnabled() && button->isVisible())
        button->setFocus();
}

}  // namespace quorvane
