#pragma once

// Small expansions built in code, for every test folder: WAV sources, program text, the named
// expansions several suites share, what the program readers made of a program, and the steps that
// read and plan an expansion.

#include "core/Bytes.h"
#include "core/Cancellation.h"
#include "core/Options.h"
#include "core/Records.h"
#include "planning/Planner.h"
#include "reading/ExpansionReader.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::test::kit {

using Lines = std::vector<std::string>;

// Writes bytes to a file, creating parent folders.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);

// A silent 16-bit PCM WAV of `frames` frames.
Bytes silentWav(std::int64_t frames, std::uint32_t rate = 44100, std::uint16_t channels = 1);

// A mono 32-bit float WAV of `frames` frames whose loudest sample has magnitude `peak`.
Bytes floatWav(std::int64_t frames, float peak);

// A WAV of `frames` frames of noise below full scale, the same for the same seed: integer PCM of
// `bits`, or 32-bit float. An `untidy` one has a chunk of odd size (and its pad byte) between the
// format and the audio, as files from the wild do.
Bytes noiseWav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool isFloat, std::size_t frames,
               unsigned seed, bool untidy = false);

// An XML element holding `value`.
std::string el(const std::string& name, const std::string& value);

// An XPM layer playing `sampleName`, with further elements.
std::string layer(const std::string& sampleName, const std::string& extra = "");

// An XPM instrument numbered `number` with the given layers and further elements.
std::string instrument(const std::string& number, const std::string& layers, const std::string& extra = "");

// An XPM pad of one layer playing `sample`, with layer elements and instrument elements.
std::string pad(int number, const std::string& sample, const std::string& layerExtra = "",
                const std::string& instrumentExtra = "");

// A whole XPM document around the given instruments.
std::string xpm(const std::string& instruments, const std::string& programExtra = "",
                const std::string& type = "type=\"Drum\"");

// A drum XPM document named `name` around the given pads.
std::string program(const std::string& name, const std::string& pads);

// The expansion description with a title and a cover image name.
std::string description(const std::string& title, const std::string& image = "");

// The expansion "Test Kit" (or `title`) in `root`: two programs over WAVs of every source kind
// (16-bit, 24-bit stereo looping, float at 96 kHz in mute group 2, a pad beyond the MPC 500's 48)
// and a missing sample. `frames` scales the sample lengths.
void testKit(const std::filesystem::path& root, const std::string& title = "Test Kit", std::size_t frames = 3000);

// "Deep House Vol. 2": three programs over sources in every format the readers take.
// - "Funk Kit" (Funk.xpm): pads 1 (16-bit 44.1 kHz mono), 2 (24-bit 48 kHz stereo, mute group 1),
//   3 (float 96 kHz stereo, group 1), 17 (16-bit 22.05 kHz mono, tuned down, group 7), 50 (beyond
//   the MPC 500's pads) and 4, whose sample is missing.
// - "Long" (Long.xpm): two mono samples of 1 MB each, two disks on 1.44 MB floppies.
// - "Broken" (Broken.xpm): no sample found, so it cannot be converted.
void deepHouse(const std::filesystem::path& root);

// "Big": four programs of sixteen pads over four 3-second float 96 kHz stereo sources, enough work
// for a signal to arrive in the middle of an export. Mixed to mono, each program fits one 4.42 MB
// floppy.
void big(const std::filesystem::path& root);

// "Stock Sixty": 60 programs over silent 16-bit sources, ten of each kind, named "{Kind} {n}"
// (n from 01). On a stock MPC 2000XL (2 MB, 1.44 MB floppies, no mod pack):
// - "Small": four mono 1-second pads, fits whole on one floppy;
// - "Wide": one stereo 10-second pad, longer than a floppy (whole with mono);
// - "Long": four mono 8-second pads, two of them over the memory (whole with octave compression);
// - "Huge": four stereo 8-second pads, three over the memory (whole with mono and octave
//   compression);
// - "Three": three stereo 8-second pads, two over the memory (whole with 8 MB, on three floppies);
// - "Endless": one mono 40-second pad, longer than a floppy with every choice.
void stockSixty(const std::filesystem::path& root);

// Messages both program readers give.
inline const std::string noSounds = "No convertible samples remain. See missing samples in Details.";
inline const std::string badRange = "Invalid sample range.";
inline const std::string badPad = "Only unique pads A01\u2013D16 are supported.";
inline const std::string badTune = "Tuning exceeds \u00B112 semitones.";

// One line per sound, the fields the readers decide.
std::string describe(const Sound& s);
Lines describe(const std::vector<Sound>& sounds);
// One line per missing sample: its pad, name and reason.
Lines describe(const std::vector<MissingSample>& missing);

// Checks what a reader made of a program: its error ("" for none), sounds, warnings after the
// four notes every program starts with, missing samples and name.
void expectProgram(const Program& program, const std::string& error, const Lines& sounds, const Lines& warnings,
                   const Lines& missing, const std::string& name);

// Deflates text as one gzip member (window bits 31) or, with `windowBits` 15, zlib-wrapped.
Bytes compress(const std::string& text, int windowBits = 31);

// Options for a target; the rest stay at their defaults.
Options options(const std::string& model, const std::string& format = "FILES", bool modded = false,
                const std::string& capacity = "1.44 MB", bool mono = false, bool octave = false);

// The expansion in `folder` as a reader on the shared pool reads it.
inline Expansion scan(const std::filesystem::path& folder, Cancelled cancel = {}) {
    ExpansionReader reader(std::move(cancel));
    return reader.scan(folder, {});
}

// Every program of the expansion planned for the options (in scan order).
inline std::vector<Planned> planAll(const Expansion& expansion, const Options& options) {
    std::vector<Planned> all;
    for (const Program& program : expansion.programs) all.push_back(Planner::plan(program, options));
    return all;
}

}  // namespace quorvane::test::kit
