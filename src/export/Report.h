#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorvane::Exporter {

// The 1-based disk that holds `pad`: the first group holding a sound of that pad, else 1.
int partOf(const Planned& planned, int pad);

// A report's JSON text: pretty-printed with sorted keys, invalid UTF-8 replaced, and the marks
// that turn the direction of text escaped so that no line shown in a terminal turns around.
std::string jsonText(const nlohmann::json& document);

// One disk image of a program as the report lists it.
struct DiskEntry {
    std::string file;
    std::string sha256;
    std::vector<std::string> files;
    std::int64_t usedBytes = 0;
};

// Collects the two export reports while the programs are written: the pad entries while the
// sounds are rendered, the disk entries while the images are saved, then one program entry and
// one text block when a program is finished. Values only; nothing is written here.
class Report {
public:
    Report(const Expansion& expansion, const Options& options) : expansion_(expansion), options_(options) {}

    // The entry of one rendered sound of `planned`, whose sample file `file` has digest `sha256`.
    void addPad(const Planned& planned, const Sound& sound, const std::string& file, const std::string& sha256);
    void addDisk(DiskEntry disk);
    // Closes the program whose pads and disks were added since the last call.
    void finishProgram(const Planned& planned);

    // The JSON report: UTF-8, keys sorted, pretty-printed. Bytes that are not UTF-8 (a path
    // the system allows but JSON cannot carry) are written as U+FFFD rather than failing the export.
    std::string json() const;
    // The plain-text readme, UTF-8, without a final line feed.
    std::string text() const;

private:
    const Expansion& expansion_;
    const Options& options_;
    nlohmann::json pads_ = nlohmann::json::array();
    nlohmann::json disks_ = nlohmann::json::array();
    std::vector<std::string> padLines_;
    nlohmann::json programs_ = nlohmann::json::array();
    nlohmann::json programReports_ = nlohmann::json::array();
    std::vector<std::string> blocks_;
};

}  // namespace quorvane::Exporter
