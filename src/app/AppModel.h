#pragma once

#include "app/Platform.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane {

// The observable properties of the model, in declaration order.
enum class Property { expansion, rows, selected, options, busy, progress, status, failed, output, artwork, details };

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

    // What the views may write. Assigning options does not plan again: the views call
    // recalculate(false) when the whole Options value changed.
    void setSelected(std::set<std::string> value);
    void setOptions(const Options& value);
    void setDetails(std::optional<std::string> value);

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
    // Fills details with the text of one row.
    void show(const Planned& row);
    // Asks for an output folder, then exports ready() there in the background.
    void create();
    // Asks the running operation to stop. Does nothing while no operation runs, including while the
    // output chooser is open: there is nothing to stop then.
    void cancel();
    // Whether cancel() has something to stop: a scan, a plan or an export is running.
    bool cancellable() const { return busy_ && !choosingOutput_; }
    // Shows the last export's folder in the file browser.
    void reveal();

private:
    // The start of every operation: busy, progress 0, no failure, no output, the status text and a
    // fresh Cancellation, which becomes the current operation's and is returned.
    std::shared_ptr<Cancellation> begin(const std::string& message);
    void notify(Property property);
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

    // The expansion's programs as the re-plans read them on the worker: shared, so that an option
    // change does not copy them on the main thread first.
    std::shared_ptr<const std::vector<Program>> programs_;

    std::shared_ptr<Cancellation> operation_;
    // The output chooser is open: busy, but nothing runs yet.
    bool choosingOutput_ = false;
};

}  // namespace quorvane
