/*
 * Lays out a fixed header row with the icon and two lines of text on the left and the maker's name
 * on the right; the constructor does all the work, and nothing is updated afterwards.
 */
#include "app/qt/Header.h"

#include "app/qt/Controls.h"
#include "app/qt/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvane {

Header::Header(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* icon = new QLabel(this);
    // The size is in logical pixels: at a device pixel ratio of 2 the icon is asked for 88 × 88
    // real pixels, which keeps it sharp at 44 × 44.
    icon->setPixmap(style::applicationIcon().pixmap(QSize(44, 44), devicePixelRatioF()));
    icon->setFixedSize(44, 44);
    layout->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* appName = label(QStringLiteral("Quorvane"), this);
    appName->setFont(style::font(22, QFont::DemiBold));
    titles->addWidget(appName);
    QLabel* tagline = label(QStringLiteral("Bring your expansions to a classic MPC."), this);
    tagline->setFont(style::font(13));
    style::setTextColor(tagline, style::secondary(this));
    titles->addWidget(tagline);
    layout->addLayout(titles);
    // The stretch takes the spare width and so pushes the maker's name to the right edge.
    layout->addStretch();
    QLabel* maker = label(QStringLiteral("Selvorn"), this);
    maker->setFont(style::font(13, QFont::Medium));
    style::setTextColor(maker, style::secondary(this));
    layout->addWidget(maker);
}

}  // namespace quorvane
