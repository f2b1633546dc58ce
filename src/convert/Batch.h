#pragma once

#include "convert/Run.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "export/Summary.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Many expansions in one run: each read, planned and exported into its own folder in turn, with
// the same options; one that fails does not stop the others.
namespace quorvane::Convert {

using Exporter::ExpansionOutcome;

// What a run over several expansions is asked to do.
struct Batch {
    std::vector<std::filesystem::path> expansions;
    Options options;
    // The folder the export folders are created in; none to read and plan only.
    std::optional<std::filesystem::path> parent;
    // Called after each expansion was planned, on the running thread, with its index (from 0):
    // returns the rows to export. Every convertible row when not given. A Failure it throws is that
    // expansion's error.
    std::function<std::vector<Planned>(std::size_t index, const Expansion& expansion, const std::vector<Planned>& rows)>
        planned;
};

// How the run ended: one outcome per expansion, in the order given.
struct BatchResult {
    std::vector<ExpansionOutcome> outcomes;
    // A stop was asked for: the expansion running then was not kept, those after it not started.
    bool cancelled = false;
    // The summary folder, when one was written; why it could not be, when that failed.
    std::optional<std::filesystem::path> summary;
    std::optional<std::string> summaryError;

    // True when every expansion was exported (or, reading and planning only, read).
    bool succeeded() const;
};

// The error of the expansions a stop left unstarted.
inline const std::string notStarted = "Not started: the run was cancelled.";

// The expansion folders directly inside `folder`, in name order, or Failure with the sentence of
// the reading step when it cannot be listed, or "No expansion folders inside this folder." when it
// holds none.
std::vector<std::filesystem::path> expansionsIn(const std::filesystem::path& folder);

// An expansion as a list of several shows it before it is read: its folder, title, cover and
// number of programs, or why it cannot be read (its title is then the folder's name).
struct Listed {
    std::filesystem::path folder;
    std::string title;
    std::optional<std::filesystem::path> artwork;
    std::size_t programs = 0;
    std::optional<std::string> error;

    bool operator==(const Listed&) const = default;
};

// Each folder as the list shows it, in the order given; reads only their description files and
// listings, never their programs.
std::vector<Listed> listAll(const std::vector<std::filesystem::path>& folders);

// "3 expansions · 41 programs": the size of a list of several.
std::string listedTotal(const std::vector<Listed>& listed);

// "Exported 3 of 4 expansions.", "Cancelled. Exported 1 of 4 expansions.", with "; the summary is in
// {folder name}." in place of the full stop when a summary was written: how a run over several
// ended.
std::string batchMessage(const BatchResult& result);

// "Expansion 2 of 5: Dusty Crates": the step that starts each expansion of a run over several.
std::string expansionHeading(std::size_t number, std::size_t count, const std::string& name);

// "Dusty Crates: Cannot read …" or "Created 4 programs in Dusty-Crates.": the line that tells how
// one expansion ended.
std::string outcomeLine(const ExpansionOutcome& outcome);

// "The summary of all expansions is in “Conversion-Summary”.": where the summary was written.
std::string summaryLine(const std::filesystem::path& folder);

// Runs the batch: each expansion in turn through read, plan and write, its progress marked with
// which expansion of how many (Progress::expansion, from 1, and its name first as the expansion
// heading). A failed expansion is recorded and the next one starts; a stop ends the run after the
// running expansion, whose export is then not kept. When a run over several expansions exported
// at least one, a summary is written beside the export folders (Exporter::writeSummary).
BatchResult convertAll(const Batch& batch, const Cancelled& cancelled, const ProgressSink& progress);

}  // namespace quorvane::Convert
