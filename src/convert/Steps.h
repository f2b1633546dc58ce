#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The steps around an export that the window and the command line share: the texts of each step,
// planning every program, the selection of what can be converted, and the texts that describe the
// plan and the result. Both front ends take them from here, so they cannot drift apart.
namespace quorvane::Convert {

// The status texts of the steps, in the order they run.
inline const std::string readingStep = "Reading expansion\u2026";
inline const std::string planningStep = "Calculating program sizes and disk parts\u2026";
inline const std::string preparingStep = "Preparing export\u2026";
// Shown from the moment the person asks to stop until the step running notices.
inline const std::string cancellingStep = "Cancelling\u2026";

// Plans every program for `options` on the shared worker pool; the rows come back in program order.
std::vector<Planned> planAll(const std::vector<Program>& programs, const Options& options);

// The ids of the rows that can be converted.
std::set<std::string> convertible(const std::vector<Planned>& rows);

// The rows that can be converted and are in `selection`, in row order.
std::vector<Planned> ready(const std::vector<Planned>& rows, const std::set<std::string>& selection);

// "{A} of {N} programs available · {M} with missing samples."
std::string availability(const std::vector<Planned>& rows);

// What a row becomes: "Skipped", the file kinds ("PGM + SND"), or its floppy parts
// ("Part 1 · Part 2").
std::string outputText(const Planned& row, const Options& options);

// The number of floppy images the rows fill.
std::size_t disks(const std::vector<Planned>& rows);

// `folder` as a full path, taken from the current folder when it is relative, for messages that
// name it; as given when the current folder cannot be told.
std::filesystem::path shownFolder(const std::filesystem::path& folder);

// The sentence shown when reading the expansion in `chosen` (the folder the person chose) failed
// with `error`: a Failure's own message; for an error of the platform "Cannot read “{chosen}”:
// {its description}.", or "Cannot read “{file}” in “{chosen}”: {its description}." when it names
// a file below `chosen` whose path holds no hidden entry; for running out of memory or threads
// "Not enough memory to read the expansion."; for "Cannot read XML." (the expansion's
// Expansion.xml) that sentence and, on a line of its own, which file it was.
std::string readingMessage(const std::exception& error, const std::filesystem::path& chosen);

// The steps of a run, for the sentence shown when memory runs out during one.
enum class Step { reading, planning, exporting };

// "Not enough memory to read the expansion.", "… to plan the programs.", "… to export the programs."
std::string outOfMemory(Step step);

// The sentence for an export that failed with `error`: a Failure's own message, the platform's
// description of its errors, outOfMemory(Step::exporting) when memory or threads ran out.
std::string exportMessage(const std::exception& error);

// "1 program", "3 programs": a count with its noun, singular for one and plural for every other
// count, zero included.
std::string counted(std::size_t count, std::string_view one, std::string_view many);

// "Created {n} programs in {folder name}."
std::string createdMessage(std::size_t programs, const std::filesystem::path& folder);

}  // namespace quorvane::Convert
