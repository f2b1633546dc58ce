#pragma once

// What the fuzz targets share: a scratch folder for this process, a small expansion with valid
// WAVs for the program readers, and the inputs that seed the corpora.

#include "core/Bytes.h"
#include "reading/WavCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quorvane::fuzz {

// A folder of this process's own below the system's temporary folder, created on first use and
// removed when the process ends normally.
const std::filesystem::path& scratch();

// Replaces the file at `path` with exactly these bytes.
void overwrite(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// An expansion folder inside scratch(), built once: "Samples/Kick.wav" (mono 16-bit, 1000
// frames), "Samples/Snare.wav" (stereo 24-bit 48 kHz, 500 frames) and "Kit_[TrackData]/Tom.wav"
// (mono float, 300 frames). Programs are read as if stored at "Kit.xpm" or "Kit.xtd" in it.
const std::filesystem::path& expansion();

// A catalogue whose WAV index holds the expansion's files, as the scanner leaves it before reading
// programs.
WavCatalogue indexedCatalogue();

// The bytes as one gzip member.
Bytes gzip(std::span<const std::uint8_t> bytes);

// The raw image the HFE target verifies against: one cylinder (36 sectors) of patterned bytes.
const Bytes& hfeRaw();

// The HFE file of hfeRaw(): a header naming one cylinder, the track list and both sides.
Bytes hfeOf(std::span<const std::uint8_t> raw, std::size_t cylinders);

Bytes bytesOf(const std::string& text);

}  // namespace quorvane::fuzz
