#include "app/AppModel.h"

#include "convert/Batch.h"
#include "convert/Fitting.h"
#include "convert/PadSheetFile.h"
#include "convert/Run.h"
#include "convert/Steps.h"
#include "core/Failure.h"
#include "core/Labels.h"
#include "planning/Planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

using Token = std::weak_ptr<AppModel*>;

// Posts `task` to the main thread with the model it is meant for; once the model is gone the task
// does nothing. Workers call this: they hold only the token, never the model.
void onMain(Platform& platform, const Token& token, std::function<void(AppModel&)> task) {
    // The token is locked inside the posted task, not on the worker. Locking keeps only the small
    // cell with the pointer alive, not the model, so the check holds because the task and the
    // model's destruction share the main thread. The platform is used by reference and must
    // outlive the workers.
    platform.postToMain([token, task = std::move(task)] {
        if (const auto model = token.lock()) task(**model);
    });
}

// As onMain, once `delay` has passed.
void onMainAfter(Platform& platform, std::chrono::milliseconds delay, const Token& token,
                 std::function<void(AppModel&)> task) {
    platform.postToMainAfter(delay, [token, task = std::move(task)] {
        if (const auto model = token.lock()) task(**model);
    });
}

// While a scan goes on, the programs it has read are planned and shown in batches of at least this
// many, or of what arrived within this long: each batch draws the list once, so one per program
// would spend more on drawing than the scan itself takes. A program read is shown at most this long
// after it arrived, also while the scan is held on the next one.
constexpr std::size_t scanBatchPrograms = 40;
constexpr std::chrono::milliseconds scanBatchInterval{100};

// Sounds or missing samples ordered by pad; entries of the same pad keep their list order.
template <typename Entry>
std::vector<Entry> byPad(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.pad < b.pad; });
    return entries;
}

}  // namespace

// alive_ owns a cell holding this pointer, not the model itself. operation_ starts with an idle
// Cancellation, so the destructor can cancel without a null check.
AppModel::AppModel(Platform& platform)
    : platform_(platform), alive_(std::make_shared<AppModel*>(this)), operation_(std::make_shared<Cancellation>()) {}

AppModel::~AppModel() {
    // Nothing will show what a running worker finds any more; let it stop at its next check (an
    // export then removes its staging folder).
    operation_->cancel();
}

void AppModel::observe(Observer observer) { observers_.push_back(std::move(observer)); }

// The size is read again on each turn, so an observer added during a call is told of this same
// property too.
void AppModel::notify(Property property) {
    // An observer may add another; a copy of each keeps the call safe from the vector growing.
    for (std::size_t i = 0; i < observers_.size(); ++i) {
        const Observer observer = observers_[i];
        observer(property);
    }
}

// Observers run before this returns, even when the value is unchanged. In a series of assignments
// they therefore see the earlier fields new and the later ones still old, which makes the order of
// the calls matter.
template <typename Field, typename Value>
void AppModel::assign(Field& field, Value&& value, Property property) {
    field = std::forward<Value>(value);
    notify(property);
}

void AppModel::setSelected(std::set<std::string> value) { assign(selected_, std::move(value), Property::selected); }

void AppModel::setOptions(const Options& value) { assign(options_, value, Property::options); }

void AppModel::setDetails(std::optional<std::string> value) { assign(details_, std::move(value), Property::details); }

std::vector<Planned> AppModel::ready() const { return Convert::ready(rows_, selected_); }

int AppModel::disks() const { return static_cast<int>(Convert::disks(ready())); }

std::shared_ptr<Cancellation> AppModel::begin(const std::string& message) {
    assign(busy_, true, Property::busy);
    assign(progress_, 0.0, Property::progress);
    assign(failed_, false, Property::failed);
    assign(output_, std::nullopt, Property::output);
    reading_.reset();
    assign(status_, message, Property::status);
    operation_ = std::make_shared<Cancellation>();
    return operation_;
}

void AppModel::choose() {
    if (busy_) return;
    const FolderChoice choice{.purpose = FolderChoice::Purpose::expansion,
                              .title = "Choose Expansion Folder",
                              .message = "Select the main expansion folder containing Expansion.xml and its programs."};
    // Without a folder the expansion on show stays as it is, because scan() is what clears it.
    platform_.chooseFolder(choice, [token = Token(alive_)](std::optional<fs::path> folder) {
        const auto model = token.lock();
        if (model && folder) (*model)->scan(*folder);
    });
}

// Rows of programs a scan has read, planned, in program order.
struct AppModel::ScanBatch {
    std::vector<Planned> rows;
    std::vector<std::optional<Planner::Fit>> fits;  // one per row

    void add(ScanBatch more) {
        rows.insert(rows.end(), std::make_move_iterator(more.rows.begin()), std::make_move_iterator(more.rows.end()));
        fits.insert(fits.end(), std::make_move_iterator(more.fits.begin()), std::make_move_iterator(more.fits.end()));
    }
};

// The rows of the programs a scan has read and planned that the list does not show yet. The scan's
// worker adds them as the programs arrive; the main thread takes them, oldest first, whenever it
// shows a batch, so they join the list in program order whichever showing comes first.
struct AppModel::ScanRows {
    std::mutex mutex;
    // Batches that came due as a program arrived, each with a showing posted for it, in order.
    std::deque<ScanBatch> sealed;
    // What arrived since the last of them.
    ScanBatch open;
    // When the last batch came due or was shown.
    std::chrono::steady_clock::time_point shown;
    // A timed showing is on its way.
    bool timed = false;
};

bool AppModel::scanning(const std::shared_ptr<Cancellation>& cancellation) const {
    return operation_ == cancellation && busy_ && !cancellation->check();
}

void AppModel::appendRows(ScanBatch batch) {
    if (batch.rows.empty()) return;
    fits_.insert(fits_.end(), std::make_move_iterator(batch.fits.begin()), std::make_move_iterator(batch.fits.end()));
    std::vector<Planned> all = std::move(rows_);
    all.insert(all.end(), std::make_move_iterator(batch.rows.begin()), std::make_move_iterator(batch.rows.end()));
    assign(rows_, std::move(all), Property::rows);
}

void AppModel::showDueRows(ScanRows& unshown, const std::shared_ptr<Cancellation>& cancellation) {
    if (!scanning(cancellation)) return;
    ScanBatch batch;
    {
        const std::lock_guard lock(unshown.mutex);
        // A timed showing that came first took it along.
        if (unshown.sealed.empty()) return;
        batch = std::move(unshown.sealed.front());
        unshown.sealed.pop_front();
    }
    appendRows(std::move(batch));
}

void AppModel::showTimedRows(const std::shared_ptr<ScanRows>& unshown,
                             const std::shared_ptr<Cancellation>& cancellation) {
    ScanBatch batch;
    std::optional<std::chrono::milliseconds> later;
    {
        const std::lock_guard lock(unshown->mutex);
        const auto since = platform_.now() - unshown->shown;
        if (!scanning(cancellation)) {
            unshown->timed = false;
            return;
        } else if (since < scanBatchInterval) {
            // A batch came due since this showing was set: it waits until as long has passed
            // since that one, rather than draw the list again at once for the few rows after it.
            later = std::chrono::ceil<std::chrono::milliseconds>(scanBatchInterval - since);
        } else {
            unshown->timed = false;
            for (ScanBatch& sealed : unshown->sealed) batch.add(std::move(sealed));
            unshown->sealed.clear();
            batch.add(std::exchange(unshown->open, {}));
            if (!batch.rows.empty()) unshown->shown = platform_.now();
        }
    }
    if (later) {
        onMainAfter(platform_, *later, Token(alive_),
                    [unshown, cancellation](AppModel& model) { model.showTimedRows(unshown, cancellation); });
        return;
    }
    appendRows(std::move(batch));
}

void AppModel::scan(const fs::path& folder) {
    // The expansion chooser does not hold the model busy, so its answer can arrive while another
    // operation runs (an export started meanwhile, say). Two operations at once would mix their
    // results, so the folder is not read then.
    if (busy_) return;
    scanFolder_ = folder;
    const std::shared_ptr<Cancellation> cancellation = begin(Convert::readingStep);
    assign(expansion_, std::nullopt, Property::expansion);
    programs_ = nullptr;
    assign(rows_, std::vector<Planned>{}, Property::rows);
    assign(selected_, std::set<std::string>{}, Property::selected);
    assign(artwork_, nullptr, Property::artwork);
    assign(details_, std::nullopt, Property::details);
    if (list_) assign(list_, std::nullopt, Property::list);

    auto unshown = std::make_shared<ScanRows>();
    unshown->shown = platform_.now();
    platform_.runInBackground([&platform = platform_, token = Token(alive_), folder, cancellation, options = options_,
                               unshown = std::move(unshown)] {
        try {
            Expansion expansion = Convert::read(
                folder, [cancellation] { return cancellation->check(); },
                [&](const Convert::Progress& progress) {
                    onMain(platform, token, [progress](AppModel& model) {
                        // In place before the status tells the observers, which read both.
                        model.reading_ = progress.fraction;
                        model.assign(model.status_, progress.text, Property::status);
                    });
                },
                [&](std::span<const Program> read) {
                    if (cancellation->check()) return;
                    // Planned here, for the options of the scan (no option changes while it runs),
                    // as each program arrives, so that a scan held on its next program can show
                    // these meanwhile. One by one on this thread: the pool's threads are taking the
                    // scan's digests, and a plan queued behind them would hold up the scan itself.
                    ScanBatch planned;
                    for (const Program& program : read) {
                        planned.rows.push_back(Planner::plan(program, options));
                        planned.fits.push_back(Planner::fit(program, planned.rows.back(), options));
                    }
                    const auto now = platform.now();
                    bool due = false;
                    std::optional<std::chrono::milliseconds> timer;
                    {
                        const std::lock_guard lock(unshown->mutex);
                        unshown->open.add(std::move(planned));
                        if (unshown->open.rows.size() >= scanBatchPrograms ||
                            now - unshown->shown >= scanBatchInterval) {
                            unshown->sealed.push_back(std::exchange(unshown->open, {}));
                            unshown->shown = now;
                            due = true;
                        } else if (!unshown->timed) {
                            // Nothing more may arrive for a while: these are shown in time anyway.
                            unshown->timed = true;
                            timer =
                                std::chrono::ceil<std::chrono::milliseconds>(unshown->shown + scanBatchInterval - now);
                        }
                    }
                    if (due) {
                        onMain(platform, token,
                               [unshown, cancellation](AppModel& model) { model.showDueRows(*unshown, cancellation); });
                    }
                    if (timer) {
                        onMainAfter(platform, *timer, token, [unshown, cancellation](AppModel& model) {
                            model.showTimedRows(unshown, cancellation);
                        });
                    }
                });
            // The re-plans' own copy of the programs is made here, off the main thread.
            auto programs = std::make_shared<const std::vector<Program>>(expansion.programs);
            onMain(platform, token, [expansion = std::move(expansion), programs](AppModel& model) {
                model.scanFolder_.reset();
                model.programs_ = programs;
                model.assign(model.expansion_, expansion, Property::expansion);
                if (expansion.artwork)
                    model.assign(model.artwork_, model.platform_.loadImage(*expansion.artwork), Property::artwork);
                model.assign(model.busy_, false, Property::busy);
                model.recalculate(true);
            });
        } catch (const std::exception& error) {
            const std::string message = messageOf(error);
            // A folder of several expansions shows them, to open one or convert them all.
            if (message == Convert::severalExpansions) {
                try {
                    onMain(platform, token,
                           [folder, listed = Convert::listAll(Convert::expansionsIn(folder))](AppModel& model) {
                               model.scanFolder_.reset();
                               model.showList(folder, listed);
                           });
                    return;
                } catch (const std::exception&) {
                    // Listing them failed where the scan had just seen them: the scan's sentence stands.
                }
            }
            onMain(platform, token, [message](AppModel& model) {
                model.scanFolder_.reset();
                // The rows shown while the scan went on go with it.
                model.fits_.clear();
                if (!model.rows_.empty()) model.assign(model.rows_, std::vector<Planned>{}, Property::rows);
                model.assign(model.busy_, false, Property::busy);
                model.assign(model.failed_, true, Property::failed);
                model.assign(model.status_, message, Property::status);
            });
        }
    });
}

void AppModel::recalculate(bool reset) {
    if (busy_ || !expansion_) return;
    std::shared_ptr<const std::vector<Program>> programs = programs_;
    const Options options = options_;
    std::set<std::string> previousAvailable = Convert::convertible(rows_);
    std::set<std::string> previousSelection = selected_;

    begin(Convert::planningStep);
    assign(details_, std::nullopt, Property::details);

    platform_.runInBackground([&platform = platform_, token = Token(alive_), programs = std::move(programs), options,
                               reset, previousAvailable = std::move(previousAvailable),
                               previousSelection = std::move(previousSelection)] {
        // Held by pointer so that the task, which runs once, moves the rows into place, not copies them.
        auto rows = std::make_shared<std::vector<Planned>>(Convert::planAll(*programs, options));
        auto fits =
            std::make_shared<std::vector<std::optional<Planner::Fit>>>(Convert::fits(*programs, *rows, options));
        onMain(platform, token, [rows, fits, reset, previousAvailable, previousSelection](AppModel& model) {
            // Before the rows, so that whoever sees the new rows finds their fits in place.
            model.fits_ = std::move(*fits);
            model.assign(model.rows_, std::move(*rows), Property::rows);
            const std::set<std::string> available = Convert::convertible(model.rows_);
            std::set<std::string> selection;
            if (reset) {
                selection = available;
            } else {
                // Still convertible and chosen before, or convertible only now; a program the user
                // had deselected stays deselected, one that can no longer be converted drops out.
                for (const std::string& id : available) {
                    if (previousSelection.contains(id) || !previousAvailable.contains(id)) selection.insert(id);
                }
            }
            model.assign(model.selected_, std::move(selection), Property::selected);
            model.assign(model.busy_, false, Property::busy);
            model.assign(model.status_, Convert::availability(model.rows_), Property::status);
        });
    });
}

void AppModel::showList(fs::path folder, std::vector<Convert::Listed> listed) {
    ExpansionList shown{.folder = std::move(folder)};
    for (const Convert::Listed& entry : listed)
        shown.covers.push_back(entry.artwork ? platform_.loadImage(*entry.artwork) : nullptr);
    shown.entries = std::move(listed);
    assign(list_, std::move(shown), Property::list);
    assign(busy_, false, Property::busy);
    assign(status_, Convert::listedTotal(list_->entries), Property::status);
}

void AppModel::openSeveral(std::vector<fs::path> folders) {
    if (busy_ || folders.empty()) return;
    if (folders.size() == 1) {
        scan(folders.front());
        return;
    }
    begin(Convert::readingStep);
    assign(expansion_, std::nullopt, Property::expansion);
    assign(rows_, std::vector<Planned>{}, Property::rows);
    assign(selected_, std::set<std::string>{}, Property::selected);
    assign(artwork_, nullptr, Property::artwork);
    assign(details_, std::nullopt, Property::details);
    if (list_) assign(list_, std::nullopt, Property::list);
    platform_.runInBackground([&platform = platform_, token = Token(alive_), folders = std::move(folders)] {
        onMain(platform, token, [listed = Convert::listAll(folders)](AppModel& model) { model.showList({}, listed); });
    });
}

void AppModel::openListed(std::size_t index) {
    if (busy_ || !list_ || index >= list_->entries.size()) return;
    const fs::path folder = list_->entries[index].folder;
    scan(folder);
}

void AppModel::chooseOutput(const FolderChoice& choice, Exporting start) {
    // Busy before the chooser opens, so that nothing else can start while it is up.
    choosingOutput_ = true;
    assign(busy_, true, Property::busy);
    platform_.chooseFolder(choice, [token = Token(alive_), start = std::move(start)](std::optional<fs::path> folder) {
        const auto alive = token.lock();
        if (!alive) return;
        AppModel& model = **alive;
        model.choosingOutput_ = false;
        if (!folder) {
            model.assign(model.busy_, false, Property::busy);
            return;
        }
        const std::shared_ptr<Cancellation> cancellation = model.begin(Convert::preparingStep);
        model.exporting_ = true;
        start(model, *folder, cancellation);
    });
}

void AppModel::convertAll() {
    if (busy_ || !list_ || list_->entries.empty()) return;
    std::vector<fs::path> folders;
    for (const Convert::Listed& entry : list_->entries) folders.push_back(entry.folder);
    const FolderChoice choice{
        .purpose = FolderChoice::Purpose::output,
        .title = "Choose Output Folder",
        .message = "One folder for each expansion will be created here, named after it, with a summary of them all.",
        .canCreateFolders = true,
        .confirmLabel = "Export Here"};
    chooseOutput(choice, [folders = std::move(folders), options = options_](
                             AppModel& model, const fs::path& chosen,
                             const std::shared_ptr<Cancellation>& cancellation) {
        const Token token(model.alive_);
        model.list_->result.reset();
        model.notify(Property::list);
        model.platform_.runInBackground([&platform = model.platform_, token, folders, options, parent = chosen,
                                         cancellation] {
            // The step texts of each expansion follow its heading on the status line; the bar
            // runs across all of them.
            std::string heading;
            std::size_t current = 0;
            const Convert::BatchResult result = Convert::convertAll(
                {.expansions = folders, .options = options, .parent = parent},
                [cancellation] { return cancellation->check(); },
                [&](const Convert::Progress& progress) {
                    // Each expansion's first step is its heading.
                    if (progress.expansion != current) {
                        current = progress.expansion;
                        heading = progress.text;
                    }
                    const std::string text = progress.text == heading ? heading : heading + " \u00B7 " + progress.text;
                    const double share = (static_cast<double>(progress.expansion - 1) +
                                          (progress.items == 0 ? progress.fraction.value_or(0) : 0.0)) /
                                         static_cast<double>(progress.expansions);
                    onMain(platform, token, [share, text](AppModel& m) {
                        m.assign(m.progress_, share, Property::progress);
                        m.assign(m.status_, text, Property::status);
                    });
                });
            onMain(platform, token, [result](AppModel& m) {
                m.exporting_ = false;
                if (m.list_) {
                    m.list_->result = result;
                    m.notify(Property::list);
                }
                bool any = false;
                for (const Convert::ExpansionOutcome& outcome : result.outcomes) any = any || outcome.folder;
                m.assign(m.output_, result.summary, Property::output);
                m.assign(m.busy_, false, Property::busy);
                m.assign(m.progress_, 1.0, Property::progress);
                m.assign(m.failed_, !any, Property::failed);
                m.assign(m.status_, Convert::batchMessage(result), Property::status);
            });
        });
    });
}

void AppModel::revealFolder(const fs::path& folder) {
    platform_.reveal(folder, [token = Token(alive_), folder] {
        const auto model = token.lock();
        if (!model) return;
        AppModel& m = **model;
        m.assign(m.status_, fmt::format("No file manager could show the export. It is in “{}”.", folder.string()),
                 Property::status);
    });
}

void AppModel::show(const Planned& row) {
    // The plan of the whole expansion closes the panel as the scan ends: one opened now would vanish
    // under the reader's eyes.
    if (scanFolder_) return;
    const Program& program = row.program;
    std::vector<std::string> lines{program.name, "Output: " + program.code + ".PGM", ""};
    if (row.error) {
        lines.push_back("Skipped: " + *row.error);
        lines.emplace_back();
    }
    if (const Planner::Fit* fit = fitOf(row.id())) {
        lines.push_back(fit->text);
        lines.emplace_back();
    }
    if (!program.missing.empty()) {
        lines.push_back(fmt::format("OMITTED SAMPLES ({}) — source pad positions", program.missing.size()));
        for (const MissingSample& missing : byPad(program.missing)) lines.push_back(missing.description());
        lines.emplace_back();
        lines.emplace_back("INCLUDED SAMPLES");
    }
    for (const Sound& sound : byPad(program.sounds)) {
        std::string mute;
        if (const auto found = row.mute.find(sound.group); found != row.mute.end()) {
            mute = std::to_string(found->second);
        } else {
            mute = options_.nativeMute() || options_.usesWavProgram() ? "OFF" : "stock";
        }
        lines.push_back(options_.padMappingLabel(sound.pad) + "  " + sound.name + "  ·  MUTE " + mute);
    }
    lines.emplace_back();
    lines.emplace_back("Sound differences");
    lines.insert(lines.end(), row.warnings.begin(), row.warnings.end());

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    assign(details_, std::move(text), Property::details);
}

void AppModel::create() {
    if (busy_ || !expansion_) return;
    std::vector<Planned> programs = ready();
    if (programs.empty()) return;

    const FolderChoice choice{
        .purpose = FolderChoice::Purpose::output,
        .title = "Choose Output Folder",
        .message =
            "One folder named after the expansion will be created here, containing all programs, samples or HFE images "
            "without subfolders.",
        .canCreateFolders = true,
        .confirmLabel = "Export Here"};
    chooseOutput(
        choice, [programs = std::move(programs), expansion = *expansion_, options = options_](
                    AppModel& model, const fs::path& chosen, const std::shared_ptr<Cancellation>& cancellation) {
            const Token token(model.alive_);
            model.platform_.runInBackground(
                [&platform = model.platform_, token, programs, expansion, options, parent = chosen, cancellation] {
                    try {
                        const fs::path created = Convert::write(
                            programs, expansion, options, parent, [cancellation] { return cancellation->check(); },
                            [&](const Convert::Progress& progress) {
                                onMain(platform, token, [progress](AppModel& m) {
                                    m.assign(m.progress_, progress.fraction.value_or(0), Property::progress);
                                    m.assign(m.status_, progress.text, Property::status);
                                });
                            });
                        onMain(platform, token, [created, programs, options](AppModel& m) {
                            m.exporting_ = false;
                            m.exported_ = programs;
                            m.exportedOptions_ = options;
                            m.assign(m.output_, created, Property::output);
                            m.assign(m.busy_, false, Property::busy);
                            m.assign(m.progress_, 1.0, Property::progress);
                            m.assign(m.status_, Convert::createdMessage(programs.size(), created), Property::status);
                        });
                    } catch (const std::exception& error) {
                        onMain(platform, token, [message = messageOf(error)](AppModel& m) {
                            m.exporting_ = false;
                            m.assign(m.busy_, false, Property::busy);
                            m.assign(m.failed_, true, Property::failed);
                            m.assign(m.status_, message, Property::status);
                        });
                    }
                });
        });
}

const Planner::Fit* AppModel::fitOf(const std::string& id) const {
    for (std::size_t i = 0; i < rows_.size() && i < fits_.size(); ++i) {
        if (rows_[i].id() == id) return fits_[i] ? &*fits_[i] : nullptr;
    }
    return nullptr;
}

void AppModel::applyFit(const std::string& id) {
    const Planner::Fit* fit = fitOf(id);
    if (busy_ || !fit || !fit->whole()) return;
    setOptions(Planner::applyFit(*fit, options_));
    recalculate(false);
}

std::vector<Planned> AppModel::padSheetRows() const { return output_ ? exported_ : ready(); }

void AppModel::printPadSheet() {
    if (busy_ || !expansion_) return;
    std::vector<Planned> rows = padSheetRows();
    if (rows.empty()) return;
    const FileChoice choice{.title = "Print Pad Sheet",
                            .suggestedName = Convert::padSheetName(expansion_->title),
                            .filterName = "PDF documents",
                            .extension = "pdf"};
    // Busy while the chooser is open and the sheet is written, as for an export; the export's
    // folder stays shown, since the sheet may be of it.
    choosingOutput_ = true;
    assign(busy_, true, Property::busy);
    platform_.chooseNewFile(choice, [token = Token(alive_), rows = std::move(rows), title = expansion_->title,
                                     options = output_ ? exportedOptions_ : options_](std::optional<fs::path> file) {
        const auto alive = token.lock();
        if (!alive) return;
        AppModel& model = **alive;
        if (!file) {
            model.choosingOutput_ = false;
            model.assign(model.busy_, false, Property::busy);
            return;
        }
        // The sheet is written in a moment and cannot be stopped half way: nothing to cancel.
        model.assign(model.failed_, false, Property::failed);
        model.assign(model.status_, std::string("Writing the pad sheet…"), Property::status);
        model.platform_.runInBackground([&platform = model.platform_, token, rows, title, options, file = *file] {
            std::string message;
            bool failed = false;
            try {
                Convert::savePadSheet(
                    file, rows, title, options,
                    "“" + file.filename().string() + "” already exists. Choose another name for the pad sheet.");
                message = Convert::padSheetSaved(file);
            } catch (const std::exception& error) {
                message = messageOf(error);
                failed = true;
            }
            onMain(platform, token, [message, failed](AppModel& m) {
                m.choosingOutput_ = false;
                m.assign(m.busy_, false, Property::busy);
                m.assign(m.failed_, failed, Property::failed);
                m.assign(m.status_, message, Property::status);
            });
        });
    });
}

void AppModel::cancel() {
    if (!cancellable()) return;
    operation_->cancel();
    assign(status_, Convert::cancellingStep, Property::status);
}

void AppModel::reveal() {
    if (output_) revealFolder(*output_);
}

}  // namespace quorvane
