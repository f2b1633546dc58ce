#include "app/qt/ProgramRow.h"

#include "app/Capacity.h"
#include "app/qt/CapacityBar.h"
#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/Style.h"
#include "convert/Steps.h"
#include "core/Labels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

ProgramRow::ProgramRow(AppModel& model, const std::string& id, std::function<void(const std::string&)> detailsShown,
                       QWidget* parent)
    : QWidget(parent), model_(model), id_(id), detailsShown_(std::move(detailsShown)) {
    setObjectName(QStringLiteral("row"));
    // As tall as its contents: a list with room to spare leaves it below the last row, rather than
    // spreading the rows apart.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QHBoxLayout(this);
    // Thin vertical margins: eight rows fit the list at the size the window opens with.
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(10);

    check_ = new QCheckBox(this);
    check_->setObjectName(QStringLiteral("convert"));
    layout->addWidget(check_, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    name_ = label(QString(), this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(style::font(12, QFont::Medium));
    // A long name gives way to the columns beside it: elided in the middle to the width it has.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The name is the check box's label: a click on it ticks, as on a label beside a box.
    name_->installEventFilter(this);
    text->addWidget(name_);
    info_ = label(QString(), this);
    info_->setObjectName(QStringLiteral("info"));
    text->addWidget(info_);
    badge_ = new QPushButton(this);
    badge_->setObjectName(QStringLiteral("badge"));
    badge_->setFont(style::font(10, QFont::Medium));
    badge_->setIcon(QIcon(
        style::symbol("dialog-warning", QStyle::SP_MessageBoxWarning, 12, style::warning(), devicePixelRatioF())));
    badge_->setIconSize(QSize(12, 12));
    badge_->setCursor(Qt::PointingHandCursor);
    badge_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                         "border-radius: 4px; padding: 3px 6px; }"
                                         "QPushButton:focus { border: 2px solid %1; padding: 1px 4px; }")
                              .arg(style::warning().name(), style::warningTint().name()));
    text->addWidget(badge_, 0, Qt::AlignLeft);
    // Name and summary keep together at the top when the output column is the taller one.
    text->addStretch();
    layout->addLayout(text, 1);

    size_ = label(QString(), this);
    size_->setObjectName(QStringLiteral("size"));
    size_->setFont(style::font(12));
    size_->setFixedWidth(92);
    size_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The size column: the size, and under it the bar of sample memory it takes on the target.
    auto* sizeColumn = new QWidget(this);
    sizeColumn->setFixedWidth(92);
    auto* sizeLayout = new QVBoxLayout(sizeColumn);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(4);
    size_->setParent(sizeColumn);
    sizeLayout->addWidget(size_);
    memory_ = new CapacityBar(sizeColumn);
    memory_->setObjectName(QStringLiteral("memoryBar"));
    sizeLayout->addWidget(memory_);
    layout->addWidget(sizeColumn, 0, Qt::AlignTop);

    auto* outputColumn = new QWidget(this);
    outputColumn->setFixedWidth(145);
    auto* outputLayout = new QVBoxLayout(outputColumn);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputLayout->setSpacing(2);
    output_ = label(QString(), outputColumn);
    output_->setObjectName(QStringLiteral("output"));
    output_->setFont(style::font(11));
    output_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    outputLayout->addWidget(output_);
    partsLayout_ = new QHBoxLayout;
    partsLayout_->setSpacing(4);
    outputLayout->addLayout(partsLayout_);
    details_ = borderlessButton(QStringLiteral("Details"), outputColumn, 11);
    details_->setObjectName(QStringLiteral("details"));
    // As tall as its text: the style's button height would make every row taller.
    details_->setFixedHeight(details_->fontMetrics().height() + 4);
    outputLayout->addWidget(details_, 0, Qt::AlignRight);
    layout->addWidget(outputColumn, 0, Qt::AlignTop);

    connect(check_, &QCheckBox::clicked, this, [this](bool checked) {
        std::set<std::string> selected = model_.selected();
        if (checked) {
            selected.insert(id_);
        } else {
            selected.erase(id_);
        }
        model_.setSelected(std::move(selected));
    });
    connect(details_, &QPushButton::clicked, this, [this] { showDetails(); });
    connect(badge_, &QPushButton::clicked, this, [this] { showDetails(); });
}

void ProgramRow::fitName() {
    if (name_->width() == fittedWidth_ && name_->accessibleName() == fullName_) return;
    fittedWidth_ = name_->width();
    const QString shown = name_->fontMetrics().elidedText(fullName_, Qt::ElideMiddle, name_->width());
    setTextIfChanged(name_, shown);
    name_->setToolTip(shown == fullName_ ? QString() : fullName_);
    name_->setAccessibleName(fullName_);
}

void ProgramRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitName();
}

// The badge is listed even while it is hidden; Tab skips it then.
std::vector<QWidget*> ProgramRow::focusChain() const { return {check_, badge_, details_}; }

// Reacts to the release of the left button on the name, as a button does, and leaves other events
// on the label to the default handling.
bool ProgramRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// click() emits the signal that updates the selection, which setChecked() would not do. A disabled
// box, as on a row with an error or while the model is busy, ignores the click on its name too.
void ProgramRow::toggle() {
    if (!check_->isEnabled()) return;
    check_->click();
}

// Looks the program up by id at the time of the click, so the details come from the model's
// present rows. If the id is no longer among them, nothing happens.
void ProgramRow::showDetails() {
    for (const Planned& row : model_.rows()) {
        if (row.id() == id_) {
            // Has to come before show(): the list must know whose details these are by the time it
            // draws the panel.
            if (detailsShown_) detailsShown_(id_);
            model_.show(row);
            return;
        }
    }
}

void ProgramRow::render(const Planned& row) {
    const Program& program = row.program;
    const Options& options = model_.options();
    const bool busy = model_.busy();

    check_->setAccessibleName(toQString("Convert " + program.name));
    check_->setChecked(model_.selected().count(id_) > 0);
    check_->setEnabled(!busy && !row.error);
    // The rows of a scan that goes on are not final: the whole expansion's plan replaces them.
    const bool scanning = model_.scanFolder().has_value();
    details_->setEnabled(!scanning);
    badge_->setEnabled(!scanning);

    fullName_ = toQString(program.name);
    fitName();
    if (row.error) {
        setTextIfChanged(info_, toQString(*row.error));
        info_->setFont(style::font(11));
        // A reason may take lines; the one-line summary must not, or a wrapping label's height
        // guess makes every row taller.
        info_->setWordWrap(true);
    } else {
        setTextIfChanged(
            info_, toQString(Convert::counted(program.sounds.size(), "pad", "pads") + " · " + program.code + ".PGM"));
        info_->setFont(style::font(10));
        info_->setWordWrap(false);
    }
    style::setTextColor(info_, style::secondary(this));

    badge_->setVisible(!program.missing.empty());
    if (!program.missing.empty()) {
        badge_->setText(toQString(program.missingSummary()));
        QStringList lines;
        for (const MissingSample& missing : program.missing) lines << toQString(missing.description());
        badge_->setToolTip(lines.join(QLatin1Char('\n')));
    }

    // What would keep the program whole, where the pointer rests on the row.
    const Planner::Fit* fit = model_.fitOf(id_);
    setToolTip(fit ? QStringLiteral("<p>%1</p>").arg(toQString(fit->text).toHtmlEscaped()) : QString());
    // A screen reader takes the row's description from its tool tip, markup and all, unless told.
    setAccessibleDescription(fit ? toQString(fit->text) : QString());
    check_->setAccessibleDescription(fit ? toQString(fit->text) : QString());

    setTextIfChanged(size_, program.error ? QStringLiteral("—") : toQString(sizeLabel(row.bytes)));
    setTextIfChanged(output_, toQString(Convert::outputText(row, options)));
    style::setTextColor(output_, row.error ? style::secondary(this) : palette().color(QPalette::Text));

    // The bars: sample memory against the target's RAM, and each floppy image's fill.
    memory_->setVisible(!row.error);
    const Fill memory = memoryFill(row, options);
    memory_->setFill(memory.fraction(), QStringLiteral("Sample memory: ") + toQString(memoryText(memory, options)));
    const std::vector<Fill> disks = options.hfe() ? diskFills(row, options) : std::vector<Fill>{};
    const bool partsChange = parts_.size() != disks.size();
    while (parts_.size() > disks.size()) {
        delete parts_.back();
        parts_.pop_back();
    }
    while (parts_.size() < disks.size()) {
        auto* bar = new CapacityBar(output_->parentWidget(), 3);
        bar->setObjectName(QStringLiteral("partBar"));
        partsLayout_->addWidget(bar);
        // Shown now, while the list holds its layout back (ProgramList::render), rather than on the
        // next turn of the event loop, when each bar's showing would lay out the whole list again.
        bar->show();
        parts_.push_back(bar);
    }
    for (std::size_t i = 0; i < disks.size(); ++i)
        parts_[i]->setFill(disks[i].fraction(), toQString(diskText(static_cast<int>(i) + 1, disks[i], options)));
    // The output column is laid out again at once, so that its Details button is in its new place
    // when the row is painted, not a turn of the event loop later.
    if (partsChange) output_->parentWidget()->layout()->activate();
}

}  // namespace quorvane
