#pragma once

#include "app/Platform.h"
#include "convert/Batch.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "planning/Fit.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane {

// The observable properties of the model, in declaration order.
enum class Property {
    expansion,
    rows,
    selected,
    options,
    busy,
    progress,
    status,
    failed,
    output,
    artwork,
    details,
    list
};

// Several expansions at once, shown instead of one: those inside a folder the person chose, or the
// folders dropped together.
struct ExpansionList {
    // The folder that holds them; empty for folders dropped together.
    std::filesystem::path folder;
    std::vector<Convert::Listed> entries;
    // One per entry, null where it has no cover or the cover is no image.
    std::vector<std::shared_ptr<const Image>> covers;
    // How the last "Convert All…" ended, when one ran.
    std::optional<Convert::BatchResult> result;
};

// The single observable object behind the main window: the scanned expansion, one planned row per
// program, the selection, the options and the state of the running operation. Scanning, planning
// and exporting run as one background task each; their results are applied on the main thread.
// Every member is called on the main thread, and every property assignment notifies the observers
// there, once per assignment, after the new value is in place.
class AppModel {
public:
    using Observer = std::function<void(Property)>;

    explicit AppModel(Platform& platform);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Adds an observer; it is called after every assignment of any property.
    void observe(Observer observer);

    const std::optional<Expansion>& expansion() const { return expansion_; }
    const std::vector<Planned>& rows() const { return rows_; }
    const std::set<std::string>& selected() const { return selected_; }
    const Options& options() const { return options_; }
    bool busy() const { return busy_; }
    double progress() const { return progress_; }
    const std::string& status() const { return status_; }
    bool failed() const { return failed_; }
    const std::optional<std::filesystem::path>& output() const { return output_; }
    const std::shared_ptr<const Image>& artwork() const { return artwork_; }
    const std::optional<std::string>& details() const { return details_; }
    // The expansions shown together in place of one; none while one expansion (or nothing) is shown.
    const std::optional<ExpansionList>& list() const { return list_; }
    // While a scan runs: the share of the programs read, updated with each status it shows; none
    // before the first program and in every other operation.
    std::optional<double> readingShare() const { return reading_; }
    // While a scan runs: the folder it reads, as it was given; none otherwise.
    const std::optional<std::filesystem::path>& scanFolder() const { return scanFolder_; }

    // What the views may write. Assigning options does not plan again: the views call
    // recalculate(false) when the whole Options value changed.
    void setSelected(std::set<std::string> value);
    void setOptions(const Options& value);
    void setDetails(std::optional<std::string> value);

    // What would keep each row whole, one per row in row order (none for a row that loses nothing
    // to the target's limits); set together with the rows.
    const std::vector<std::optional<Planner::Fit>>& fits() const { return fits_; }
    // The fit of the row with the program `id`, or none.
    const Planner::Fit* fitOf(const std::string& id) const;
    // Makes the target the one the row's fit plans for (every program is planned again). Does
    // nothing while busy or when the row has no change that keeps it whole.
    void applyFit(const std::string& id);

    // The rows without error whose program is selected, in row order: what an export writes.
    std::vector<Planned> ready() const;
    // The number of disk parts over ready(): images for floppy output, programs for plain files.
    int disks() const;

    // Lets the user pick an expansion folder, then scans it. Does nothing while busy.
    void choose();
    // Reads the folder into an Expansion in the background, then plans it.
    void scan(const std::filesystem::path& folder);
    // Plans every program again for the current options in the background. Does nothing while
    // busy or without an expansion.
    void recalculate(bool reset);
    // Shows the folders as a list of expansions (read in the background: titles, covers, program
    // counts). A single folder is scanned instead. Does nothing while busy.
    void openSeveral(std::vector<std::filesystem::path> folders);
    // Scans the expansion at `index` of the list.
    void openListed(std::size_t index);
    // Asks for an output folder, then exports every listed expansion there with the current
    // options, one after another, each into its own folder, with a summary beside them.
    void convertAll();
    // Shows one folder of the last "Convert All…" in the file browser.
    void revealFolder(const std::filesystem::path& folder);
    // Fills details with the text of one row. Does nothing while a scan runs.
    void show(const Planned& row);
    // Asks for an output folder, then exports ready() there in the background.
    void create();
    // Asks the running operation to stop. Does nothing while no operation runs, including while the
    // output chooser is open: there is nothing to stop then.
    void cancel();
    // Whether cancel() has something to stop: a scan, a plan or an export is running.
    bool cancellable() const { return busy_ && !choosingOutput_; }
    // Whether an export is writing: its output folder was chosen and it has not ended yet.
    bool exporting() const { return exporting_; }
    // Whether the running operation has been asked to stop and has not stopped yet.
    bool cancelling() const { return cancellable() && operation_->check(); }
    // Shows the last export's folder in the file browser.
    void reveal();
    // The rows a pad sheet is printed for: those of the last export while its folder is shown,
    // otherwise the ticked ones.
    std::vector<Planned> padSheetRows() const;
    // Asks for a new PDF file, then writes the pad sheet of padSheetRows() into it in the
    // background. Does nothing while busy or without rows; an existing file is never replaced.
    void printPadSheet();

private:
    // What an export does once its output folder is chosen: `model` is busy, marked exporting, with
    // the step's cancellation.
    using Exporting =
        std::function<void(AppModel& model, const std::filesystem::path& folder, const std::shared_ptr<Cancellation>&)>;
    // Opens the output chooser with the model busy and nothing to cancel; an answer begins the
    // export's first step and hands the folder to `start`, none leaves the model idle.
    void chooseOutput(const FolderChoice& choice, Exporting start);

    // The start of every operation: busy, progress 0, no failure, no output, the status text and a
    // fresh Cancellation, which becomes the current operation's and is returned.
    std::shared_ptr<Cancellation> begin(const std::string& message);
    void notify(Property property);
    // Shows the listed expansions: covers loaded, not busy, the list's total as the status.
    void showList(std::filesystem::path folder, std::vector<Convert::Listed> listed);
    // Rows a scan has read and planned, with their fits, and all that it has not shown yet
    // (AppModel.cpp).
    struct ScanBatch;
    struct ScanRows;
    // Whether the scan of `cancellation` is still the operation under way and not asked to stop.
    bool scanning(const std::shared_ptr<Cancellation>& cancellation) const;
    // Shows the oldest batch that came due as a program arrived, unless a timed showing took it.
    void showDueRows(ScanRows& unshown, const std::shared_ptr<Cancellation>& cancellation);
    // Shows everything read so far at once, however few: the scan may be held on its next program.
    void showTimedRows(const std::shared_ptr<ScanRows>& unshown, const std::shared_ptr<Cancellation>& cancellation);
    // Adds the rows of one batch to those listed: one assignment, one drawing.
    void appendRows(ScanBatch batch);
    // Stores the value into the property's field, then tells the observers.
    template <typename Field, typename Value>
    void assign(Field& field, Value&& value, Property property);

    Platform& platform_;
    std::vector<Observer> observers_;
    // Expires with the model, so that chooser answers and posted results that arrive later do nothing.
    std::shared_ptr<AppModel*> alive_;

    std::optional<Expansion> expansion_;
    std::vector<Planned> rows_;
    std::set<std::string> selected_;
    Options options_;
    bool busy_ = false;
    double progress_ = 0;
    std::string status_ = "Choose the main folder of an unpacked expansion.";
    bool failed_ = false;
    std::optional<std::filesystem::path> output_;
    std::shared_ptr<const Image> artwork_;
    std::optional<std::string> details_;

    std::optional<double> reading_;
    std::optional<std::filesystem::path> scanFolder_;
    std::optional<ExpansionList> list_;
    std::vector<std::optional<Planner::Fit>> fits_;
    // What the last export wrote and the options it was planned with, while output_ is set.
    std::vector<Planned> exported_;
    Options exportedOptions_;
    // The expansion's programs as the re-plans read them on the worker: shared, so that an option
    // change does not copy them on the main thread first.
    std::shared_ptr<const std::vector<Program>> programs_;

    std::shared_ptr<Cancellation> operation_;
    // The output chooser is open (busy, but nothing runs yet), or a pad sheet is being chosen or
    // written: busy with nothing to cancel.
    bool choosingOutput_ = false;
    bool exporting_ = false;
};

}  // namespace quorvane
