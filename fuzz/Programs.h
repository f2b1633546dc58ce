#pragma once

// Runs a program reader over the input the way the scanner does, inside the fuzz expansion.

#include "Fuzz.h"

#include "core/Failure.h"
#include "core/Files.h"
#include "reading/WavCatalogue.h"

#include <cstdlib>
#include <string>

namespace quorvane::fuzz {

using ProgramReader = void (*)(std::span<const std::uint8_t>, Program&, const std::filesystem::path&, Samples&);

inline void readProgram(ProgramReader read, const std::string& fileName, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path& root = expansion();
    Program program{.id = (root / fileName).string(), .url = root / fileName, .name = "Kit", .code = "P0000001"};
    WavCatalogue catalogue = indexedCatalogue();
    try {
        read(bytes, program, root, catalogue);
    } catch (const Failure&) {
        // The reader's refusal of the program.
        return;
    } catch (const std::filesystem::filesystem_error&) {
        // A sample the file system refused.
        return;
    }
    // Every sample a program reaches lies inside the expansion and every range fits its sample.
    for (const Sound& sound : program.sounds) {
        if (!isInside(sound.wave.url, root)) std::abort();
        if (sound.start < 0 || sound.start >= sound.end || sound.end > sound.wave.frames()) std::abort();
        if (sound.loopStart < sound.start || sound.loopStart >= sound.end) std::abort();
    }
}

}  // namespace quorvane::fuzz
