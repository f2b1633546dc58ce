// The window over a 500-program expansion on Qt's offscreen platform, as a person meets it: how long
// from the start of the program to the window's first paint and to the first rows on screen, and how
// long an option change takes from the click to the page on screen fully updated (re-planned, the
// header, the options and every row in view drawn again, laid out and painted: change_ms), against
// the 16 ms of one display frame; all_rows_ms is the time until the rows off screen are drawn too.

#include "app/AppModel.h"
#include "app/qt/AppDelegate.h"
#include "app/qt/ProgramList.h"
#include "app/qt/QtPlatform.h"
#include "app/qt/Segmented.h"
#include "app/qt/Startup.h"
#include "common/Peer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

constexpr int programCount = 500;
constexpr int padsPerProgram = 12;
constexpr int waveCount = 1000;
constexpr double frameMs = 16.0;
constexpr double firstPaintGoalMs = 300.0;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void put(std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A short 16-bit stereo WAV of quiet noise; the length varies so that the programs' sizes differ.
std::string waveFile(int index) {
    const std::uint32_t rate = index % 3 == 0 ? 48000 : 44100;
    const std::uint32_t frames = 2000 + static_cast<std::uint32_t>(index * 37 % 9000);
    const std::uint32_t dataBytes = frames * 4;
    std::string out = "RIFF";
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, rate, 4);
    put(out, rate * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out += "data";
    put(out, dataBytes, 4);
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(index);
    for (std::uint32_t i = 0; i < frames * 2; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        put(out, (state >> 20) - 2048, 2);
    }
    return out;
}

// An expansion of 500 drum programs of twelve pads over a thousand short WAVs; every tenth program
// names a sample that is not there, so rows carry the missing-sample badge too.
void makeExpansion(const fs::path& root) {
    fs::create_directories(root / "Samples");
    writeFile(root / "Expansion.xml", "<expansion><title>Bench Window</title></expansion>");
    for (int w = 0; w < waveCount; ++w) writeFile(root / "Samples" / fmt::format("W{:04d}.wav", w), waveFile(w));
    for (int p = 0; p < programCount; ++p) {
        std::string instruments;
        for (int pad = 1; pad <= padsPerProgram; ++pad) {
            const int wave = (p * 7 + pad * 131) % waveCount;
            const std::string sample = p % 10 == 0 && pad == padsPerProgram ? "Nowhere" : fmt::format("W{:04d}", wave);
            instruments += fmt::format(
                "<Instrument number=\"{}\"><MuteGroup>{}</MuteGroup><Layers><Layer><SampleName>{}"
                "</SampleName></Layer></Layers></Instrument>",
                pad, pad % 3, sample);
        }
        writeFile(root / fmt::format("Kit {:03d}.xpm", p + 1),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program type=\"Drum\"><ProgramName>Kit " +
                      std::to_string(p + 1) + "</ProgramName><Instruments>" + instruments +
                      "</Instruments></Program></MPCVObject>\n");
    }
}

// Keeps its own settings, away from the user's, in the scratch folder; before the application object.
void isolateSettings(const fs::path& folder) {
    fs::create_directories(folder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(folder.string())));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Counts paint events of one window's widgets and remembers when the first came.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QWidget* const* window) : window_(window) {}
    int paints = 0;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && *window_) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == *window_) {
                ++paints;
                if (onPaint) onPaint();
            }
        }
        return false;
    }

private:
    const QWidget* const* window_;
};

int rowsShown(const QWidget* window) {
    int shown = 0;
    for (const QWidget* row : window->findChildren<QWidget*>(QStringLiteral("row"))) shown += row->isVisible();
    return shown;
}

// The child: starts as `quorvane FOLDER` does and writes, as steady-clock nanoseconds, when the window
// first painted, when it first painted with rows in the list and when the scan and plan were done.
int launchChild(int argc, char** argv) {
    const Launch launch = readCommandLine(argc - 1, argv + 1);
    QApplication application(argc, argv);
    nameApplication();
    QtPlatform platform;
    AppDelegate delegate(platform, [&platform] { platform.dismissChoosers(); });
    const QWidget* window = nullptr;
    std::int64_t firstPaint = 0, firstRows = 0, idle = 0;
    int rowsAtFirst = 0;
    PaintWatch watch(&window);
    watch.onPaint = [&] {
        const std::int64_t now = nowNs();
        if (!firstPaint) firstPaint = now;
        if (!firstRows) {
            if (const int rows = rowsShown(window)) firstRows = now, rowsAtFirst = rows;
        }
    };
    application.installEventFilter(&watch);
    delegate.launch(launch.folder);
    window = delegate.window();
    platform.setWindow(delegate.window());
    delegate.model()->observe([&](Property property) {
        const AppModel& model = *delegate.model();
        // The plan's status, the last thing it sets: the scan ends not busy too, with the rows it
        // showed while reading in place, just before the plan of every program starts.
        if (!idle && property == Property::status && !model.busy() && !model.rows().empty()) {
            idle = nowNs();
            // A last paint of the finished list, then the numbers.
            QMetaObject::invokeMethod(
                &application,
                [&] {
                    QCoreApplication::sendPostedEvents();
                    std::printf("%lld %lld %lld %d\n", static_cast<long long>(firstPaint),
                                static_cast<long long>(firstRows), static_cast<long long>(idle), rowsAtFirst);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
    });
    return QApplication::exec();
}

struct Launched {
    double firstPaintMs, firstRowsMs, readyMs;
    int rowsAtFirst;
};

// Starts the child and times its marks from the moment before it is spawned.
Launched launchOnce(const char* self, const fs::path& expansion) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    const std::string folder = expansion.string();
    std::vector<char*> args{const_cast<char*>(self), const_cast<char*>("--launch"), const_cast<char*>(folder.c_str()),
                            nullptr};
    const std::int64_t start = nowNs();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args.data(), environ) != 0) throw std::runtime_error("no child");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long paint = 0, rows = 0, idle = 0;
    int rowsAtFirst = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lld %lld %lld %d", &paint, &rows, &idle, &rowsAtFirst) != 4)
        throw std::runtime_error("the launched window did not report: " + out);
    const auto ms = [&](long long at) { return at ? static_cast<double>(at - start) / 1e6 : -1.0; };
    return {ms(paint), ms(rows), ms(idle), rowsAtFirst};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--launch") return launchChild(argc, argv);
    // `bench_window --make-expansion DIR` only writes the generated expansion, for profiling the
    // window on it by hand (bench/README.md).
    if (argc == 3 && std::string(argv[1]) == "--make-expansion") {
        makeExpansion(argv[2]);
        return 0;
    }
    bench::Scratch scratch;
    const fs::path expansion = scratch.path / "Bench Window";
    makeExpansion(expansion);
    isolateSettings(scratch.path / "config");

    // Start to first paint, in a process of its own each time; the first run warms the page cache.
    launchOnce(argv[0], expansion);
    std::vector<Launched> launches;
    for (int run = 0; run < 5; ++run) launches.push_back(launchOnce(argv[0], expansion));
    const auto pick = [&](double Launched::*field) {
        std::vector<double> values;
        for (const Launched& l : launches) values.push_back(l.*field);
        return median(values);
    };
    const double firstPaintMs = pick(&Launched::firstPaintMs), firstRowsMs = pick(&Launched::firstRowsMs),
                 readyMs = pick(&Launched::readyMs);

    // Option changes in this process, on the window as it opens on the expansion.
    int appArgc = 1;
    QApplication application(appArgc, argv);
    nameApplication();
    QtPlatform platform;
    AppDelegate delegate(platform);
    const QWidget* window = nullptr;
    PaintWatch watch(&window);
    application.installEventFilter(&watch);
    delegate.launch(expansion);
    window = delegate.window();
    platform.setWindow(delegate.window());
    AppModel& model = *delegate.model();
    int notifications = 0;
    // When the re-plan's result reached the main thread: the rest of a change is the drawing.
    std::int64_t resultAt = 0;
    model.observe([&](Property property) {
        ++notifications;
        if (property == Property::busy && !model.busy()) resultAt = nowNs();
    });

    // Runs the event loop until the model rests and every posted event (renders, layouts, paints)
    // has been handled.
    ProgramList* list = nullptr;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<ProgramList*>(widget)) list = found;
    }
    if (!list) throw std::runtime_error("no program list");
    // Handles the posted events (renders, layouts, the paint of what is on screen), and only those:
    // the parts of the list off screen come on timers, and settleRows waits for them.
    const auto flush = [] {
        for (int i = 0; i < 2; ++i) QCoreApplication::sendPostedEvents();
    };
    // Runs the event loop until the model rests and the page on screen shows it, painted.
    const auto settle = [&] {
        while (model.busy() || model.rows().empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        flush();
    };
    // Then until every row of the list shows it too, those off screen included.
    const auto settleRows = [&] {
        while (list->rowsPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        flush();
        QCoreApplication::processEvents();
    };
    settle();
    settleRows();
    if (static_cast<int>(model.rows().size()) != programCount) throw std::runtime_error("rows missing");

    auto* mono = window->findChild<QCheckBox*>(QStringLiteral("mono"));
    auto* target = window->findChild<QComboBox*>(QStringLiteral("target"));
    auto* format = window->findChild<Segmented*>(QStringLiteral("format"));
    if (!mono || !target || !format) throw std::runtime_error("controls missing");
    const auto formatSegment = [&](int index) {
        auto* button = qobject_cast<QAbstractButton*>(format->segments().at(index));
        if (!button) throw std::runtime_error("no format segment");
        return button;
    };
    struct Change {
        const char* name;
        std::function<void()> there, back;
    };
    const Change changes[] = {
        {"mono", [&] { mono->click(); }, [&] { mono->click(); }},
        {"format", [&] { formatSegment(1)->click(); }, [&] { formatSegment(0)->click(); }},
        {"target", [&] { target->setCurrentIndex(1); }, [&] { target->setCurrentIndex(0); }},
    };
    constexpr int runs = 7;
    double changeMs = 0, allRowsMs = 0;
    std::string perChange, perResult;
    int notificationsPerChange = 0, paintEventsPerChange = 0, unfinishedPages = 0;
    // The window as painted: the offscreen platform's grab reads its backing store.
    const auto shown = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    for (const Change& change : changes) {
        std::vector<double> times, results, allRows;
        for (int run = 0; run < runs; ++run) {
            for (const auto& step : {change.there, change.back}) {
                notifications = 0;
                watch.paints = 0;
                const std::int64_t start = nowNs();
                step();
                settle();
                times.push_back(static_cast<double>(nowNs() - start) / 1e6);
                if (watch.paints == 0) throw std::runtime_error("an option change painted nothing");
                paintEventsPerChange = std::max(paintEventsPerChange, watch.paints);
                results.push_back(static_cast<double>(resultAt - start) / 1e6);
                // What the window showed when the change was timed, against what it shows once
                // every row is drawn: the same, or the change was timed before the page on screen
                // was done.
                const QImage timed = shown();
                settleRows();
                allRows.push_back(static_cast<double>(nowNs() - start) / 1e6);
                if (shown() != timed) ++unfinishedPages;
                notificationsPerChange = std::max(notificationsPerChange, notifications);
            }
        }
        const double ms = median(times);
        perChange += fmt::format(" {}_ms={:.2f}", change.name, ms);
        perResult += fmt::format(" {}_result_ms={:.2f}", change.name, median(results));
        allRowsMs = std::max(allRowsMs, median(allRows));
        changeMs = std::max(changeMs, ms);
    }

    std::printf(
        "window: first paint %.1f ms, first rows %.1f ms (%d rows), ready %.1f ms; changes%s; re-plan "
        "result on the main thread after%s\n",
        firstPaintMs, firstRowsMs, launches.front().rowsAtFirst, readyMs, perChange.c_str(), perResult.c_str());
    std::printf(
        "BENCH window speedup=%.2f change_ms=%.2f all_rows_ms=%.2f first_paint_ms=%.1f first_paint_goal_ms=%.0f "
        "first_rows_ms=%.1f "
        "ready_ms=%.1f notifications_per_change=%d paint_events_per_change=%d unfinished_pages=%d programs=%d%s\n",
        frameMs / changeMs, changeMs, allRowsMs, firstPaintMs, firstPaintGoalMs, firstRowsMs, readyMs,
        notificationsPerChange, paintEventsPerChange, unfinishedPages, programCount, perChange.c_str());
    return 0;
}
