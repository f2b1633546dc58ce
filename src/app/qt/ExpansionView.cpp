#include "app/qt/ExpansionView.h"

#include "app/qt/QtPlatform.h"
#include "app/qt/QtText.h"
#include "app/qt/Segmented.h"
#include "app/qt/Style.h"
#include "core/Labels.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace quorvane {

namespace {

// The targets of the "Your MPC" menu: shown name and option value, in menu order.
struct Target {
    const char* name;
    const char* model;
};
constexpr std::array<Target, 4> targets = {{
    {"MPC 2000 / MPC 2000XL", "classic"},
    {"MPC 1000 / MPC 2500", "1000"},
    {"MPC 500", "500"},
    {"MPC 5000", "5000"},
}};

const QStringList capacities = {QStringLiteral("1.44 MB"), QStringLiteral("4.42 MB")};

// The QSettings key holding the address of the maker's page about its mod pack. Nothing is built
// in: until someone sets it, the help icon only explains itself.
const QString modPackAddressKey = QStringLiteral("links/modPackHelp");

QLabel* label(const QString& text, QWidget* parent) {
    auto* result = new QLabel(text, parent);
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

// A borderless text button in the link colour, as the list's small actions are drawn.
QPushButton* borderlessButton(const QString& text, QWidget* parent, double points) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(style::font(points, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 1px 2px; color: palette(link); background: transparent; }"
        "QPushButton:disabled { color: palette(mid); }"
        "QPushButton:focus { text-decoration: underline; }"));
    return button;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: palette(midlight); border: none;"));
    return line;
}

// A column of the options row: a heading over a control, at a fixed width.
QWidget* column(QWidget* parent, int width, QWidget* heading, QWidget* control) {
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

// Draws a control at 40 % opacity while it cannot be used with the other options.
void setDimmed(QWidget* widget, bool dimmed) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? 0.4 : 1.0);
    effect->setEnabled(dimmed);
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

// The cover image, or a disc symbol while there is none, in a rounded square.
class Thumbnail : public QWidget {
public:
    explicit Thumbnail(QWidget* parent) : QWidget(parent) { setFixedSize(76, 76); }

    void setImage(const std::shared_ptr<const Image>& image) {
        const auto* qtImage = dynamic_cast<const QtImage*>(image.get());
        const QImage next = qtImage ? qtImage->image : QImage();
        if (next.cacheKey() == image_.cacheKey() && next.isNull() == image_.isNull()) return;
        image_ = next;
        update();
    }
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        if (!image_.isNull()) {
            // Fill the square, cropping the longer side around the centre.
            const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                               scaled.height());
            painter.drawImage(target, image_);
            return;
        }
        painter.fillPath(clip, palette().color(QPalette::Window));
        const QPixmap symbol =
            style::symbol("media-optical", QStyle::SP_DriveCDIcon, 38, style::secondary(this), devicePixelRatioF());
        const QSize logical = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - logical.width()) / 2, (height() - logical.height()) / 2, symbol);
    }

private:
    QImage image_;
};

// One program of the list: its check box, name and summary, missing-samples badge, size and
// output column. Identified by the program's id.
class ProgramRow : public QWidget {
public:
    ProgramRow(AppModel& model, const std::string& id, QWidget* parent) : QWidget(parent), model_(model), id_(id) {
        setObjectName(QStringLiteral("row"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(10);

        check_ = new QCheckBox(this);
        check_->setObjectName(QStringLiteral("convert"));
        layout->addWidget(check_, 0, Qt::AlignTop);

        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        name_ = label(QString(), this);
        name_->setObjectName(QStringLiteral("name"));
        name_->setFont(style::font(12, QFont::Medium));
        text->addWidget(name_);
        info_ = label(QString(), this);
        info_->setObjectName(QStringLiteral("info"));
        info_->setWordWrap(true);
        text->addWidget(info_);
        badge_ = new QPushButton(this);
        badge_->setObjectName(QStringLiteral("badge"));
        badge_->setFont(style::font(10, QFont::Medium));
        badge_->setIcon(QIcon(style::symbol("dialog-warning", QStyle::SP_MessageBoxWarning, 12, style::warning(), devicePixelRatioF())));
        badge_->setIconSize(QSize(12, 12));
        badge_->setCursor(Qt::PointingHandCursor);
        const QColor orange = style::warning();
        badge_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: rgba(%2, %3, %4, 31); border: none; "
                                             "border-radius: 4px; padding: 3px 6px; }"
                                             "QPushButton:focus { border: 1px solid %1; }")
                                  .arg(orange.name())
                                  .arg(orange.red())
                                  .arg(orange.green())
                                  .arg(orange.blue()));
        text->addWidget(badge_, 0, Qt::AlignLeft);
        layout->addLayout(text, 1);

        size_ = label(QString(), this);
        size_->setObjectName(QStringLiteral("size"));
        size_->setFont(style::font(12));
        size_->setFixedWidth(92);
        size_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        layout->addWidget(size_, 0, Qt::AlignTop);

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
        details_ = borderlessButton(QStringLiteral("Details"), outputColumn, 11);
        details_->setObjectName(QStringLiteral("details"));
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
        const auto showDetails = [this] {
            for (const Planned& row : model_.rows()) {
                if (row.id() == id_) {
                    model_.show(row);
                    return;
                }
            }
        };
        connect(details_, &QPushButton::clicked, this, showDetails);
        connect(badge_, &QPushButton::clicked, this, showDetails);
    }

    void render(const Planned& row) {
        const Program& program = row.program;
        const Options& options = model_.options();
        const bool busy = model_.busy();

        check_->setAccessibleName(toQString("Convert " + program.name));
        check_->setChecked(model_.selected().count(id_) > 0);
        check_->setEnabled(!busy && !row.error);

        setTextIfChanged(name_, toQString(program.name));
        if (row.error) {
            setTextIfChanged(info_, toQString(*row.error));
            info_->setFont(style::font(11));
        } else {
            setTextIfChanged(info_, QStringLiteral("%1 pads · %2.PGM")
                                        .arg(program.sounds.size())
                                        .arg(toQString(program.code)));
            info_->setFont(style::font(10));
        }
        style::setTextColor(info_, style::secondary(this));

        badge_->setVisible(!program.missing.empty());
        if (!program.missing.empty()) {
            badge_->setText(toQString(program.missingSummary()));
            QStringList lines;
            for (const MissingSample& missing : program.missing) lines << toQString(missing.description());
            badge_->setToolTip(lines.join(QLatin1Char('\n')));
        }

        setTextIfChanged(size_, program.error ? QStringLiteral("—") : toQString(sizeLabel(row.bytes)));
        setTextIfChanged(output_, ExpansionView::outputText(row, options));
        style::setTextColor(output_, row.error ? style::secondary(this) : palette().color(QPalette::Text));
    }

private:
    AppModel& model_;
    std::string id_;
    QCheckBox* check_;
    QLabel* name_;
    QLabel* info_;
    QPushButton* badge_;
    QLabel* size_;
    QLabel* output_;
    QPushButton* details_;
};

ExpansionView::ExpansionView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("expansionView"));
    setMinimumSize(780, 660);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setPixmap(style::applicationIcon().pixmap(QSize(44, 44), devicePixelRatioF()));
    icon->setFixedSize(44, 44);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* appName = label(QStringLiteral("Quorvane"), this);
    appName->setFont(style::font(22, QFont::DemiBold));
    titles->addWidget(appName);
    QLabel* tagline = label(QStringLiteral("Bring your expansions to a classic MPC."), this);
    tagline->setFont(style::font(13));
    style::setTextColor(tagline, style::secondary(this));
    titles->addWidget(tagline);
    header->addLayout(titles);
    header->addStretch();
    QLabel* maker = label(QStringLiteral("Selvorn"), this);
    maker->setFont(style::font(13, QFont::Medium));
    style::setTextColor(maker, style::secondary(this));
    header->addWidget(maker);
    page->addLayout(header);

    // Expansion card.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral(
        "QFrame#card { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(18);
    thumbnail_ = new Thumbnail(card);
    cardLayout->addWidget(thumbnail_);
    auto* cardText = new QVBoxLayout;
    cardText->setSpacing(4);
    cardText->addStretch();
    title_ = label(QString(), card);
    title_->setObjectName(QStringLiteral("expansionTitle"));
    title_->setFont(style::font(18, QFont::DemiBold));
    cardText->addWidget(title_);
    subtitle_ = captionLabel(QString(), card);
    subtitle_->setObjectName(QStringLiteral("expansionPath"));
    subtitle_->setWordWrap(true);
    subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    subtitle_->setMaximumHeight(2 * subtitle_->fontMetrics().lineSpacing() + 2);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cardText->addWidget(subtitle_);
    cardText->addStretch();
    cardLayout->addLayout(cardText, 1);
    choose_ = new QPushButton(card);
    choose_->setObjectName(QStringLiteral("choose"));
    connect(choose_, &QPushButton::clicked, this, [this] { model_.choose(); });
    cardLayout->addWidget(choose_);
    page->addWidget(card);

    // Options pane.
    optionsPane_ = new QWidget(this);
    optionsPane_->setObjectName(QStringLiteral("options"));
    auto* options = new QVBoxLayout(optionsPane_);
    options->setContentsMargins(0, 2, 0, 0);
    options->setSpacing(7);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);

    target_ = new QComboBox(optionsPane_);
    target_->setObjectName(QStringLiteral("target"));
    target_->setAccessibleName(QStringLiteral("Your MPC"));
    for (const Target& t : targets) target_->addItem(QString::fromUtf8(t.name), QString::fromLatin1(t.model));
    connect(target_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(targets.size())) return;
        changeOptions([index](Options& o) { o.model = targets[static_cast<std::size_t>(index)].model; });
    });
    columns->addWidget(column(optionsPane_, 220, headingLabel(QStringLiteral("YOUR MPC"), optionsPane_), target_));

    format_ = new Segmented(QStringLiteral("Export format"), optionsPane_);
    format_->setObjectName(QStringLiteral("format"));
    connect(format_, &Segmented::activated, this, [this](int index) {
        const QStringList items = format_->items();
        if (index < 0 || index >= items.size()) return;
        changeOptions([value = toStdString(items[index])](Options& o) { o.setFormat(value); });
    });
    formatColumn_ = column(optionsPane_, 120, headingLabel(QStringLiteral("EXPORT AS"), optionsPane_), format_);
    columns->addWidget(formatColumn_);

    wavHeading_ = headingLabel(QString(), optionsPane_);
    wavCaption_ = captionLabel(QString(), optionsPane_);
    wavCaption_->setObjectName(QStringLiteral("wavCaption"));
    wavColumn_ = column(optionsPane_, 0, wavHeading_, wavCaption_);
    wavColumn_->setObjectName(QStringLiteral("wavColumn"));
    wavColumn_->setFixedHeight(40);
    columns->addWidget(wavColumn_, 0, Qt::AlignTop);

    auto* moddedHeading = new QWidget(optionsPane_);
    auto* moddedHeadingLayout = new QHBoxLayout(moddedHeading);
    moddedHeadingLayout->setContentsMargins(0, 0, 0, 0);
    moddedHeadingLayout->setSpacing(3);
    moddedHeadingLayout->addWidget(headingLabel(QStringLiteral("SELVORN MODDED"), moddedHeading));
    moddedHelp_ = new QToolButton(moddedHeading);
    moddedHelp_->setObjectName(QStringLiteral("moddedHelp"));
    moddedHelp_->setAutoRaise(true);
    moddedHelp_->setIcon(QIcon(style::symbol("help-about", QStyle::SP_MessageBoxQuestion, 12, style::secondary(this), devicePixelRatioF())));
    moddedHelp_->setIconSize(QSize(12, 12));
    moddedHelp_->setToolTip(QStringLiteral("Learn about Selvorn MPC mods"));
    moddedHelp_->setAccessibleName(QStringLiteral("Learn about Selvorn MPC mods"));
    moddedHelp_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(moddedHelp_, &QToolButton::clicked, this, [] {
        // Only web addresses are opened: the setting must not become a way to launch local files.
        const QUrl address(QSettings().value(modPackAddressKey).toString(), QUrl::StrictMode);
        if (address.isValid() && (address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(address);
    });
    moddedHeadingLayout->addWidget(moddedHelp_);
    moddedHeadingLayout->addStretch();
    modded_ = new Segmented(QStringLiteral("Is your MPC modded by the Selvorn pack?"), optionsPane_);
    modded_->setObjectName(QStringLiteral("modded"));
    modded_->setItems({QStringLiteral("No"), QStringLiteral("Yes")});
    connect(modded_, &Segmented::activated, this, [this](int index) {
        changeOptions([index](Options& o) { o.modded = index == 1; });
    });
    moddedColumn_ = column(optionsPane_, 126, moddedHeading, modded_);
    columns->addWidget(moddedColumn_);

    capacity_ = new Segmented(QStringLiteral("HFE capacity"), optionsPane_);
    capacity_->setObjectName(QStringLiteral("capacity"));
    capacity_->setItems(capacities);
    connect(capacity_, &Segmented::activated, this, [this](int index) {
        if (index < 0 || index >= capacities.size()) return;
        changeOptions([value = toStdString(capacities[index])](Options& o) { o.capacity = value; });
    });
    capacityColumn_ = column(optionsPane_, 156, headingLabel(QStringLiteral("HFE CAPACITY"), optionsPane_), capacity_);
    columns->addWidget(capacityColumn_);
    columns->addStretch();
    options->addLayout(columns);

    formatCaption_ = captionLabel(QString(), optionsPane_);
    formatCaption_->setObjectName(QStringLiteral("formatCaption"));
    options->addWidget(formatCaption_);

    auto* checks = new QHBoxLayout;
    checks->setSpacing(18);
    mono_ = new QCheckBox(QStringLiteral("Convert stereo samples to mono"), optionsPane_);
    mono_->setObjectName(QStringLiteral("mono"));
    connect(mono_, &QCheckBox::clicked, this, [this](bool on) { changeOptions([on](Options& o) { o.mono = on; }); });
    checks->addWidget(mono_);
    octave_ = new QCheckBox(QStringLiteral("Octave compression"), optionsPane_);
    octave_->setObjectName(QStringLiteral("octave"));
    octave_->setToolTip(QStringLiteral("Save audio one octave higher; PGM TUNE −120 restores playback pitch. About 50% "
                                       "smaller for untuned pads. Lossy; source tuning is baked into audio."));
    connect(octave_, &QCheckBox::clicked, this,
            [this](bool on) { changeOptions([on](Options& o) { o.octaveCompression = on; }); });
    checks->addWidget(octave_);
    checks->addStretch();
    audioCaption_ = captionLabel(QString(), optionsPane_);
    audioCaption_->setObjectName(QStringLiteral("audioCaption"));
    checks->addWidget(audioCaption_);
    options->addLayout(checks);
    page->addWidget(optionsPane_);

    // Program list header.
    auto* listHeader = new QHBoxLayout;
    listHeader->setSpacing(6);
    programCount_ = label(QString(), this);
    programCount_->setObjectName(QStringLiteral("programCount"));
    programCount_->setFont(style::font(13, QFont::DemiBold));
    listHeader->addWidget(programCount_, 0, Qt::AlignBaseline);
    diskCount_ = label(QString(), this);
    diskCount_->setObjectName(QStringLiteral("diskCount"));
    diskCount_->setFont(style::font(13));
    style::setTextColor(diskCount_, style::secondary(this));
    listHeader->addWidget(diskCount_, 0, Qt::AlignBaseline);
    listHeader->addStretch();
    selectAll_ = borderlessButton(QStringLiteral("Select All"), this, 12);
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        std::set<std::string> all;
        for (const Planned& row : model_.rows()) {
            if (!row.error) all.insert(row.id());
        }
        model_.setSelected(std::move(all));
    });
    listHeader->addWidget(selectAll_, 0, Qt::AlignBaseline);
    page->addLayout(listHeader);

    // Program list, with the details panel laid over it.
    auto* list = new QFrame(this);
    list->setObjectName(QStringLiteral("list"));
    list->setMinimumHeight(120);
    list->setStyleSheet(QStringLiteral(
        "QFrame#list { background: palette(base); border: 1px solid palette(midlight); border-radius: 6px; }"));
    auto* listGrid = new QGridLayout(list);
    listGrid->setContentsMargins(1, 1, 1, 1);
    auto* listContent = new QWidget(list);
    auto* listLayout = new QVBoxLayout(listContent);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto* headings = new QHBoxLayout;
    headings->setContentsMargins(12, 8, 12, 7);
    headings->setSpacing(10);
    headings->addWidget(headingLabel(QStringLiteral("PROGRAM"), listContent), 1);
    sizeHeading_ = headingLabel(QString(), listContent);
    sizeHeading_->setObjectName(QStringLiteral("sizeHeading"));
    sizeHeading_->setFixedWidth(92);
    sizeHeading_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headings->addWidget(sizeHeading_);
    outputHeading_ = headingLabel(QString(), listContent);
    outputHeading_->setObjectName(QStringLiteral("outputHeading"));
    outputHeading_->setFixedWidth(145);
    outputHeading_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headings->addWidget(outputHeading_);
    listLayout->addLayout(headings);
    listLayout->addWidget(divider(listContent));
    empty_ = label(QString(), listContent);
    empty_->setObjectName(QStringLiteral("emptyList"));
    empty_->setFont(style::font(13));
    style::setTextColor(empty_, style::secondary(this));
    empty_->setAlignment(Qt::AlignCenter);
    listLayout->addWidget(empty_, 1);
    scroll_ = new QScrollArea(listContent);
    scroll_->setObjectName(QStringLiteral("programs"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    listLayout->addWidget(scroll_, 1);
    // The headings stay over their columns when the scroll bar takes its share of the width.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, headings](int minimum, int maximum) {
        const int bar = maximum > minimum ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
        headings->setContentsMargins(12, 8, 12 + bar, 7);
    });
    listGrid->addWidget(listContent, 0, 0);

    detailsPanel_ = new QFrame(list);
    detailsPanel_->setObjectName(QStringLiteral("detailsPanel"));
    detailsPanel_->setStyleSheet(QStringLiteral(
        "QFrame#detailsPanel { background: palette(base); border: 1px solid palette(mid); border-radius: 6px; }"));
    auto* panelLayout = new QVBoxLayout(detailsPanel_);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setSpacing(6);
    auto* panelHeader = new QHBoxLayout;
    QLabel* panelTitle = label(QStringLiteral("Program details"), detailsPanel_);
    panelTitle->setFont(style::font(13, QFont::DemiBold));
    panelHeader->addWidget(panelTitle);
    panelHeader->addStretch();
    closeDetails_ = new QToolButton(detailsPanel_);
    closeDetails_->setObjectName(QStringLiteral("closeDetails"));
    closeDetails_->setAutoRaise(true);
    closeDetails_->setIcon(QIcon(style::symbol("window-close", QStyle::SP_DialogCloseButton, 14, style::secondary(this), devicePixelRatioF())));
    closeDetails_->setToolTip(QStringLiteral("Close details"));
    closeDetails_->setAccessibleName(QStringLiteral("Close details"));
    connect(closeDetails_, &QToolButton::clicked, this, [this] { model_.setDetails(std::nullopt); });
    panelHeader->addWidget(closeDetails_);
    panelLayout->addLayout(panelHeader);
    detailsText_ = new QPlainTextEdit(detailsPanel_);
    detailsText_->setObjectName(QStringLiteral("detailsText"));
    detailsText_->setReadOnly(true);
    detailsText_->setFrameShape(QFrame::NoFrame);
    detailsText_->setFont(style::font(11));
    detailsText_->setTabChangesFocus(true);
    panelLayout->addWidget(detailsText_, 1);
    listGrid->addWidget(detailsPanel_, 0, 0);
    detailsPanel_->raise();
    page->addWidget(list, 1);

    // Status area.
    auto* statusArea = new QVBoxLayout;
    statusArea->setSpacing(6);
    statusArea->addWidget(captionLabel(
        QStringLiteral("Samples and pads are converted. Effects and warp are omitted; a differences report is included."),
        this));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setFixedHeight(4);
    progress_->setTextVisible(false);
    progress_->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 2px; background: palette(midlight); }"
        "QProgressBar::chunk { border-radius: 2px; background: palette(highlight); }"));
    // Hidden without giving up its place, so the page does not jump when work starts.
    QSizePolicy keepPlace = progress_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    statusArea->addWidget(progress_);
    status_ = label(QString(), this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(style::font(12));
    status_->setFixedHeight(30);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    statusArea->addWidget(status_);
    page->addLayout(statusArea);

    // Action row.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch();
    reveal_ = new QPushButton(QStringLiteral("Show in File Manager"), this);
    reveal_->setObjectName(QStringLiteral("reveal"));
    connect(reveal_, &QPushButton::clicked, this, [this] { model_.reveal(); });
    actions->addWidget(reveal_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancel(); });
    actions->addWidget(cancel_);
    doIt_ = new QPushButton(QStringLiteral("DO IT"), this);
    doIt_->setObjectName(QStringLiteral("doIt"));
    doIt_->setFont(style::font(14, QFont::Bold));
    doIt_->setMinimumSize(128, 36);
    doIt_->setCursor(Qt::PointingHandCursor);
    doIt_->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none; "
        "border-radius: 7px; padding: 6px 22px; }"
        "QPushButton:hover { background: palette(highlight); }"
        "QPushButton:pressed { background: palette(dark); }"
        "QPushButton:focus { border: 2px solid palette(dark); }"
        "QPushButton:disabled { background: palette(midlight); color: palette(mid); }"));
    connect(doIt_, &QPushButton::clicked, this, [this] { model_.create(); });
    actions->addWidget(doIt_);
    page->addLayout(actions);

    // A main window has no default button of its own: Return and Enter press "DO IT" from anywhere.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ExpansionView::pressDefault);
    }

    model_.observe([view = QPointer<ExpansionView>(this)](Property changed) {
        if (view) view->render(changed);
    });
    rebuildRows();
    render(Property::rows);
}

ExpansionView::~ExpansionView() = default;

QString ExpansionView::outputText(const Planned& row, const Options& options) {
    if (row.error) return QStringLiteral("Skipped");
    if (options.format() == "HFE") {
        QStringList parts;
        const std::size_t count = std::max<std::size_t>(1, row.groups.size());
        for (std::size_t part = 1; part <= count; ++part) parts << QStringLiteral("Part %1").arg(part);
        return parts.join(QStringLiteral(" · "));
    }
    return toQString(options.fileLabel());
}

void ExpansionView::pressDefault() {
    if (doIt_->isEnabled() && doIt_->isVisible()) doIt_->click();
}

void ExpansionView::changeOptions(const std::function<void(Options&)>& edit) {
    Options next = model_.options();
    edit(next);
    if (next == model_.options()) {
        // The control may show a value the options do not hold (a click on the checked segment).
        render(Property::options);
        return;
    }
    model_.setOptions(next);
    model_.recalculate(false);
}

void ExpansionView::rebuildRows() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("rows"));
    holder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rowWidgets_.clear();
    for (const Planned& row : model_.rows()) {
        auto* widget = new ProgramRow(model_, row.id(), holder);
        rowWidgets_.push_back(widget);
        layout->addWidget(widget);
        layout->addWidget(divider(holder));
    }
    layout->addStretch();
    scroll_->setWidget(holder);  // deletes the previous rows
}

void ExpansionView::render(Property changed) {
    const auto& expansion = model_.expansion();
    const Options& options = model_.options();
    const bool busy = model_.busy();
    const bool hfe = options.format() == "HFE";
    const bool classic = !options.usesWavProgram();
    const std::vector<Planned>& rows = model_.rows();
    const std::vector<Planned> ready = model_.ready();

    if (changed == Property::rows || rowWidgets_.size() != rows.size()) rebuildRows();

    // Expansion card.
    thumbnail_->setImage(model_.artwork());
    setTextIfChanged(title_, expansion ? toQString(expansion->title) : QStringLiteral("Choose your expansion"));
    setTextIfChanged(subtitle_, expansion ? toQString(expansion->root)
                                          : QStringLiteral("Select the main folder of an unpacked MPC expansion."));
    subtitle_->setToolTip(expansion ? toQString(expansion->root) : QString());
    choose_->setText(expansion ? QStringLiteral("Change Expansion…") : QStringLiteral("Choose Expansion Folder…"));
    choose_->setEnabled(!busy);

    // Options pane.
    const bool paneEnabled = !busy && expansion.has_value();
    if (!paneEnabled && optionsPane_->isEnabled()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && optionsPane_->isAncestorOf(focus)) paneFocus_ = focus;
    }
    optionsPane_->setEnabled(paneEnabled);
    int targetIndex = -1;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (options.model == targets[i].model) targetIndex = static_cast<int>(i);
    }
    target_->setCurrentIndex(targetIndex);

    QStringList formats{QStringLiteral("FILES")};
    if (!options.usesWavProgram()) formats << QStringLiteral("HFE");
    format_->setItems(formats);
    format_->setCurrent(static_cast<int>(formats.indexOf(toQString(options.format()))));

    wavColumn_->setVisible(!classic);
    setTextIfChanged(wavHeading_, QStringLiteral("%1 MB RAM").arg(options.ramMB()));
    setTextIfChanged(wavCaption_, options.model == "500" ? QStringLiteral("12 pads × 4 banks · PGM + WAV")
                                                         : QStringLiteral("Native mute groups · PGM + WAV"));
    moddedColumn_->setVisible(classic);
    capacityColumn_->setVisible(classic);
    modded_->setCurrent(options.modded ? 1 : 0);
    modded_->setEnabled(hfe);
    setDimmed(modded_, !hfe);
    capacity_->setCurrent(static_cast<int>(capacities.indexOf(toQString(options.capacity))));
    capacity_->setEnabled(hfe && options.modded);
    setDimmed(capacity_, !(hfe && options.modded));

    if (hfe) {
        setTextIfChanged(formatCaption_,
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

    // Program list header.
    setTextIfChanged(programCount_, QStringLiteral("%1 programs to convert").arg(ready.size()));
    diskCount_->setVisible(hfe);
    setTextIfChanged(diskCount_, QStringLiteral("· %1 HFE files").arg(model_.disks()));
    selectAll_->setEnabled(!busy && !rows.empty());

    // Program list.
    setTextIfChanged(sizeHeading_, toQString(options.fileLabel()));
    setTextIfChanged(outputHeading_, hfe ? QStringLiteral("DISK PARTS") : QStringLiteral("OUTPUT"));
    empty_->setVisible(rows.empty());
    scroll_->setVisible(!rows.empty());
    setTextIfChanged(empty_, busy ? QStringLiteral("Reading expansion…")
                                  : QStringLiteral("Your expansion programs will appear here."));
    for (std::size_t i = 0; i < rows.size() && i < rowWidgets_.size(); ++i) rowWidgets_[i]->render(rows[i]);

    const auto& details = model_.details();
    detailsPanel_->setVisible(details.has_value());
    if (details && detailsText_->toPlainText() != toQString(*details)) detailsText_->setPlainText(toQString(*details));

    // Status area.
    progress_->setVisible(busy);
    if (model_.progress() > 0) {
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(model_.progress() * 1000 + 0.5));
    } else {
        progress_->setRange(0, 0);
    }
    setTextIfChanged(status_, toQString(model_.status()));
    style::setTextColor(status_, model_.failed() ? style::failure() : style::secondary(this));

    // Action row.
    reveal_->setVisible(model_.output().has_value());
    cancel_->setVisible(busy);
    doIt_->setEnabled(!busy && !ready.empty());
}

}  // namespace quorvane
