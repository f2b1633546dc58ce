#include "app/qt/OptionsPane.h"

#include "app/qt/Controls.h"
#include "app/qt/QtText.h"
#include "app/qt/RenderBatch.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace quorvane {

namespace {

// The choices of a segmented control, from the options' own table.
template <typename Values>
QStringList texts(const Values& values) {
    QStringList result;
    for (std::string_view value : values) result << toQString(value);
    return result;
}

// A segment's index in the capacity control is an index into this list, both when a click is
// stored and when render() marks the current value.
const QStringList capacities = texts(capacityValues);

// The QSettings key holding the address of the maker's page about its mod pack. Nothing is built
// in: until someone sets it, the help icon only explains itself.
const QString modPackAddressKey = QStringLiteral("links/modPackHelp");

// A column of the options row: a heading over a control, at a fixed width. A heading of one label
// labels its control: on Linux a screen reader names a choice list by its label and reads the
// list's own name as its current choice ("32 MB"), so without it the list would have no name.
QWidget* column(QWidget* parent, int width, QWidget* heading, QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(heading)) label->setBuddy(control);
    auto* result = new QWidget(parent);
    if (width > 0) result->setFixedWidth(width);
    auto* layout = new QVBoxLayout(result);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(heading);
    layout->addWidget(control);
    layout->addStretch();
    return result;
}

// The address of the maker's page about its mod pack, or an empty one. Only web addresses count:
// the setting must not become a way to launch local files.
QUrl modPackAddress() {
    const QUrl address(QSettings().value(modPackAddressKey).toString(), QUrl::StrictMode);
    const bool web = address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http");
    return address.isValid() && web ? address : QUrl();
}

}  // namespace

OptionsPane::OptionsPane(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("options"));
    auto* options = new QVBoxLayout(this);
    options->setContentsMargins(0, 2, 0, 0);
    options->setSpacing(7);
    auto* columns = new QHBoxLayout;
    // Six columns side by side, the memory beside the model: a little closer than the list's.
    columns->setSpacing(12);

    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("target"));
    target_->setAccessibleName(QStringLiteral("Your MPC"));
    for (const TargetModel& t : Options::models()) target_->addItem(toQString(t.name), toQString(t.key));
    // Bound to the value, not to a click: the keyboard, the wheel and a screen reader change it too.
    connect(target_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(Options::models().size())) return;
        changeOptions(
            [index](Options& o) { o.setModel(std::string(Options::models()[static_cast<std::size_t>(index)].key)); });
    });
    columns->addWidget(column(this, 200, headingLabel(QStringLiteral("YOUR MPC"), this), target_));

    // The sampler's memory as fitted: the sizes the chosen model holds, its largest by default.
    memory_ = new QComboBox(this);
    memory_->setObjectName(QStringLiteral("memory"));
    memory_->setAccessibleName(QStringLiteral("Memory"));
    connect(memory_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const std::int64_t mb = memory_->itemData(index).toLongLong();
        changeOptions([mb](Options& o) {
            if (o.holdsMemory(mb)) o.setMemory(mb);
        });
    });
    columns->addWidget(column(this, 72, headingLabel(QStringLiteral("MEMORY"), this), memory_));

    format_ = new Segmented(QStringLiteral("Export format"), this);
    format_->setObjectName(QStringLiteral("format"));
    connect(format_, &Segmented::activated, this, [this](int index) {
        const QStringList items = format_->items();
        if (index < 0 || index >= items.size()) return;
        changeOptions([value = toStdString(items[index])](Options& o) { o.setFormat(value); });
    });
    formatColumn_ = column(this, 120, headingLabel(QStringLiteral("EXPORT AS"), this), format_);
    columns->addWidget(formatColumn_);

    wavHeading_ = headingLabel(QString(), this);
    wavCaption_ = captionLabel(QString(), this);
    wavCaption_->setObjectName(QStringLiteral("wavCaption"));
    wavColumn_ = column(this, 0, wavHeading_, wavCaption_);
    wavColumn_->setObjectName(QStringLiteral("wavColumn"));
    wavColumn_->setFixedHeight(40);
    columns->addWidget(wavColumn_, 0, Qt::AlignTop);

    auto* moddedHeading = new QWidget(this);
    auto* moddedHeadingLayout = new QHBoxLayout(moddedHeading);
    moddedHeadingLayout->setContentsMargins(0, 0, 0, 0);
    moddedHeadingLayout->setSpacing(3);
    moddedHeadingLayout->addWidget(headingLabel(QStringLiteral("SELVORN MODDED"), moddedHeading));
    // Without an address the icon only explains itself: a tooltip, not a button that does nothing.
    moddedHelpIcon_ = new QLabel(moddedHeading);
    moddedHelpIcon_->setObjectName(QStringLiteral("moddedHelpIcon"));
    moddedHelpIcon_->setPixmap(
        style::symbol("help-about", QStyle::SP_MessageBoxQuestion, 12, style::secondary(this), devicePixelRatioF()));
    // "Learn about" would promise a page to go to; without one, the tooltip tells what the pack does.
    const QString modPack = QStringLiteral(
        "The Selvorn mod pack gives the MPC 2000 / MPC 2000XL mute targets 1–4 and 4.42 MB floppy images.");
    moddedHelpIcon_->setToolTip(modPack);
    moddedHelpIcon_->setAccessibleName(QStringLiteral("About the Selvorn mod pack"));
    moddedHelpIcon_->setAccessibleDescription(modPack);
    moddedHeadingLayout->addWidget(moddedHelpIcon_);
    moddedHelp_ = new QToolButton(moddedHeading);
    moddedHelp_->setObjectName(QStringLiteral("moddedHelp"));
    moddedHelp_->setAutoRaise(true);
    moddedHelp_->setIcon(QIcon(
        style::symbol("help-about", QStyle::SP_MessageBoxQuestion, 12, style::secondary(this), devicePixelRatioF())));
    moddedHelp_->setIconSize(QSize(12, 12));
    moddedHelp_->setToolTip(QStringLiteral("Learn about Selvorn MPC mods"));
    moddedHelp_->setAccessibleName(QStringLiteral("Learn about Selvorn MPC mods"));
    moddedHelp_->setCursor(Qt::PointingHandCursor);
    moddedHelp_->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 0; }"
                       "QToolButton:focus { border-color: %1; }")
            .arg(style::focus(this).name()));
    helpAddress_ = !modPackAddress().isEmpty();
    connect(moddedHelp_, &QToolButton::clicked, this, [] {
        const QUrl address = modPackAddress();
        if (!address.isEmpty()) QDesktopServices::openUrl(address);
    });
    moddedHeadingLayout->addWidget(moddedHelp_);
    moddedHeadingLayout->addStretch();
    modded_ = new Segmented(QStringLiteral("Is your MPC modded by the Selvorn pack?"), this);
    modded_->setObjectName(QStringLiteral("modded"));
    modded_->setItems({QStringLiteral("No"), QStringLiteral("Yes")});
    connect(modded_, &Segmented::activated, this,
            [this](int index) { changeOptions([index](Options& o) { o.modded = index == 1; }); });
    moddedColumn_ = column(this, 126, moddedHeading, modded_);
    columns->addWidget(moddedColumn_);

    capacity_ = new Segmented(QStringLiteral("HFE capacity"), this);
    capacity_->setObjectName(QStringLiteral("capacity"));
    capacity_->setItems(capacities);
    connect(capacity_, &Segmented::activated, this, [this](int index) {
        if (index < 0 || index >= capacities.size()) return;
        changeOptions([value = toStdString(capacities[index])](Options& o) { o.capacity = value; });
    });
    capacityColumn_ = column(this, 156, headingLabel(QStringLiteral("HFE CAPACITY"), this), capacity_);
    columns->addWidget(capacityColumn_);
    columns->addStretch();
    options->addLayout(columns);

    formatCaption_ = captionLabel(QString(), this);
    formatCaption_->setObjectName(QStringLiteral("formatCaption"));
    options->addWidget(formatCaption_);

    auto* checks = new QHBoxLayout;
    checks->setSpacing(18);
    mono_ = new QCheckBox(QStringLiteral("Convert stereo samples to mono"), this);
    mono_->setObjectName(QStringLiteral("mono"));
    connect(mono_, &QCheckBox::toggled, this, [this](bool on) { changeOptions([on](Options& o) { o.mono = on; }); });
    checks->addWidget(mono_);
    octave_ = new QCheckBox(QStringLiteral("Octave compression"), this);
    octave_->setObjectName(QStringLiteral("octave"));
    // As rich text the tooltip wraps to a readable width instead of running across the screen.
    octave_->setToolTip(
        QStringLiteral("<p>Save audio one octave higher; PGM TUNE −120 restores playback pitch. About 50% "
                       "smaller for untuned pads. Lossy; source tuning is baked into audio.</p>"));
    octave_->setAccessibleDescription(QStringLiteral(
        "Save audio one octave higher; PGM TUNE −120 restores playback pitch. About 50% smaller for untuned pads. "
        "Lossy; source tuning is baked into audio."));
    connect(octave_, &QCheckBox::toggled, this,
            [this](bool on) { changeOptions([on](Options& o) { o.octaveCompression = on; }); });
    checks->addWidget(octave_);
    checks->addStretch();
    audioCaption_ = captionLabel(QString(), this);
    audioCaption_->setObjectName(QStringLiteral("audioCaption"));
    checks->addWidget(audioCaption_);
    options->addLayout(checks);
}

std::vector<QWidget*> OptionsPane::focusChain() const {
    std::vector<QWidget*> chain{target_, memory_};
    for (const Segmented* control : {format_, modded_, capacity_}) {
        if (control == modded_) chain.push_back(moddedHelp_);
        for (QWidget* segment : control->segments()) chain.push_back(segment);
    }
    chain.push_back(mono_);
    chain.push_back(octave_);
    return chain;
}

void OptionsPane::changeOptions(const std::function<void(Options&)>& edit) {
    // The pane is disabled while the model is busy. A change that arrives all the same (a control's
    // value set directly) would never be planned: the controls go back to the options the model
    // holds instead.
    if (model_.busy()) {
        render();
        return;
    }
    // One drawing of the page for the new options and the re-plan they start.
    const RenderBatch batch;
    Options next = model_.options();
    edit(next);
    if (next == model_.options()) {
        // The control may show a value the options do not hold (a click on the checked segment).
        render();
        return;
    }
    model_.setOptions(next);
    model_.recalculate(false);
}

void OptionsPane::render() {
    const Options& options = model_.options();
    const bool hfe = options.hfe();
    const bool classic = !options.usesWavProgram();

    // Several expansions shown are converted with the target chosen here.
    const bool paneEnabled = !model_.busy() && (model_.expansion().has_value() || model_.list().has_value());
    if (!paneEnabled && isEnabled()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus)) paneFocus_ = focus;
    }
    setEnabled(paneEnabled);
    int targetIndex = -1;
    for (std::size_t i = 0; i < Options::models().size(); ++i) {
        if (options.model == Options::models()[i].key) targetIndex = static_cast<int>(i);
    }
    // Showing the options is no change of them: the controls' own signals stay quiet meanwhile.
    const QSignalBlocker quietTarget(target_);
    const QSignalBlocker quietMemory(memory_);
    const QSignalBlocker quietMono(mono_);
    const QSignalBlocker quietOctave(octave_);
    target_->setCurrentIndex(targetIndex);
    // The sizes follow the model; rebuilt only when they change, so an open list stays put.
    QStringList sizes;
    for (const std::int64_t mb : options.memorySizes()) sizes << QStringLiteral("%1 MB").arg(mb);
    QStringList shown;
    for (int i = 0; i < memory_->count(); ++i) shown << memory_->itemText(i);
    if (shown != sizes) {
        memory_->clear();
        for (const std::int64_t mb : options.memorySizes())
            memory_->addItem(QStringLiteral("%1 MB").arg(mb), QVariant::fromValue<qlonglong>(mb));
    }
    memory_->setCurrentIndex(static_cast<int>(sizes.indexOf(QStringLiteral("%1 MB").arg(options.ramMB()))));

    // A WAV model offers plain files only.
    QStringList formats = texts(formatValues);
    if (options.usesWavProgram()) formats = formats.mid(0, 1);
    format_->setItems(formats);
    format_->setCurrent(static_cast<int>(formats.indexOf(toQString(options.format()))));

    wavColumn_->setVisible(!classic);
    setTextIfChanged(wavHeading_, QStringLiteral("%1 MB RAM").arg(options.ramMB()));
    setTextIfChanged(wavCaption_, options.remapsPads() ? QStringLiteral("12 pads × 4 banks · PGM + WAV")
                                                       : QStringLiteral("Native mute groups · PGM + WAV"));
    moddedColumn_->setVisible(classic);
    capacityColumn_->setVisible(classic);
    modded_->setCurrent(options.modded ? 1 : 0);
    modded_->setEnabled(hfe);
    capacity_->setCurrent(static_cast<int>(capacities.indexOf(toQString(options.capacity))));
    capacity_->setEnabled(hfe && options.modded);
    moddedHelp_->setVisible(helpAddress_);
    moddedHelpIcon_->setVisible(!helpAddress_);

    if (hfe) {
        setTextIfChanged(
            formatCaption_,
            options.modded
                ? QStringLiteral("MUTE 1–4 enabled. 4.42 MB requires Extended HFE support. Up to three "
                                 "disks per program.")
                : QStringLiteral("Standard 1.44 MB HFE · stock mute targets · up to three disks per program."));
    } else {
        setTextIfChanged(formatCaption_, QStringLiteral("All %1 files together in one folder · %2 MB RAM target.")
                                             .arg(toQString(options.fileLabel()))
                                             .arg(options.ramMB()));
    }
    mono_->setChecked(options.mono);
    octave_->setVisible(classic);
    octave_->setChecked(options.octaveCompression);
    setTextIfChanged(audioCaption_, QStringLiteral("44.1 kHz · 16-bit ") + toQString(options.sampleExtension()));

    // A keyboard user keeps their place across the re-plan that each option change starts.
    if (paneEnabled && paneFocus_) {
        // Within a segmented control the focus follows the segment now checked.
        if (auto* segmented = qobject_cast<Segmented*>(paneFocus_->parentWidget())) {
            segmented->focusCurrent();
        } else if (paneFocus_->isEnabled() && paneFocus_->isVisible()) {
            paneFocus_->setFocus();
        }
        paneFocus_ = nullptr;
    }
}

}  // namespace quorvane
