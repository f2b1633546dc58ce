#include "app/qt/Remembered.h"

#include "app/qt/QtText.h"

#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace quorvane {

namespace {

constexpr int recentCount = 8;
const QString recentKey = QStringLiteral("recent/expansions");
const QString frameKey = QStringLiteral("window/frame");
const QString sizeKey = QStringLiteral("window/size");
const QString maximizedKey = QStringLiteral("window/maximized");

// The setting under `key` when it is one of `allowed`, otherwise `fallback`.
std::string oneOf(const QSettings& settings, const QString& key, const QStringList& allowed,
                  const std::string& fallback) {
    const QString value = settings.value(key).toString();
    return allowed.contains(value) ? toStdString(value) : fallback;
}

template <typename Values>
QStringList allowed(const Values& values) {
    QStringList result;
    for (std::string_view value : values) result << toQString(value);
    return result;
}

// A missing key yields an invalid QVariant, whose toBool() is false; testing for it first keeps a
// fallback of true from being lost.
bool flag(const QSettings& settings, const QString& key, bool fallback) {
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toBool() : fallback;
}

}  // namespace

Options rememberedOptions() {
    const QSettings settings;
    Options options;
    QStringList models;
    for (const TargetModel& model : Options::models()) models << toQString(model.key);
    options.model = oneOf(settings, QStringLiteral("target/model"), models, options.model);
    options.selectedFormat =
        oneOf(settings, QStringLiteral("target/format"), allowed(formatValues), options.selectedFormat);
    options.modded = flag(settings, QStringLiteral("target/modded"), options.modded);
    options.capacity = oneOf(settings, QStringLiteral("target/capacity"), allowed(capacityValues), options.capacity);
    options.mono = flag(settings, QStringLiteral("target/mono"), options.mono);
    options.octaveCompression = flag(settings, QStringLiteral("target/octave"), options.octaveCompression);
    // A size the model cannot hold (a setting edited by hand) keeps the model's default.
    const std::int64_t memory = settings.value(QStringLiteral("target/memory")).toLongLong();
    if (options.holdsMemory(memory)) options.setMemory(memory);
    return options;
}

void rememberOptions(const Options& options) {
    QSettings settings;
    settings.setValue(QStringLiteral("target/model"), toQString(options.model));
    settings.setValue(QStringLiteral("target/format"), toQString(options.selectedFormat));
    settings.setValue(QStringLiteral("target/modded"), options.modded);
    settings.setValue(QStringLiteral("target/capacity"), toQString(options.capacity));
    settings.setValue(QStringLiteral("target/mono"), options.mono);
    settings.setValue(QStringLiteral("target/octave"), options.octaveCompression);
    settings.setValue(QStringLiteral("target/memory"), static_cast<qlonglong>(options.ramMB()));
}

QStringList recentExpansions() {
    QSettings settings;
    const QStringList saved = settings.value(recentKey).toStringList();
    QStringList present;
    for (const QString& folder : saved) {
        if (QFileInfo(folder).isDir() && !present.contains(folder)) present << folder;
    }
    // The cut comes after the filter, so missing and repeated folders take up none of the places.
    // The store is written only on a difference: eight saved folders of which two are gone leave
    // six, and those six are saved back.
    present = present.mid(0, recentCount);
    if (present != saved) settings.setValue(recentKey, present);
    return present;
}

void rememberExpansion(const std::filesystem::path& folder) {
    QSettings settings;
    QStringList recent = settings.value(recentKey).toStringList();
    const QString path = toQString(folder);
    // Removing the path before prepending it moves a reopened folder instead of listing it twice:
    // A, B, C becomes C, A, B when C is opened. Paths are compared as text, so two spellings of
    // one folder count as two entries.
    recent.removeAll(path);
    recent.prepend(path);
    // A new folder on a full list makes nine entries, and the oldest drops off the end.
    settings.setValue(recentKey, recent.mid(0, recentCount));
}

// The frame's corner and the content's size, each given to the window manager as such. Restoring
// a saved geometry before the window is shown puts the frame where the content was, as the frame's
// size is not known yet: the window crept by its title bar and border at every launch.
bool restoreWindow(QWidget* window) {
    const QSettings settings;
    const QPoint frame = settings.value(frameKey).toPoint();
    const QSize size = settings.value(sizeKey).toSize();
    if (!settings.contains(frameKey) || !size.isValid() || size.isEmpty()) return false;
    window->resize(size);
    // Before the window is shown, a move places its frame (the window manager's gravity says so).
    window->move(frame);
    if (settings.value(maximizedKey).toBool()) window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void rememberWindow(const QWidget* window) {
    QSettings settings;
    const bool maximized = window->isMaximized() || window->isFullScreen();
    settings.setValue(maximizedKey, maximized);
    if (maximized) return;
    settings.setValue(frameKey, window->frameGeometry().topLeft());
    settings.setValue(sizeKey, window->size());
}

}  // namespace quorvane
