#pragma once

// What an export must write for a planned program, computed straight from the writers: the order
// it renders the sounds in, each sample file's bytes and its name. Tests of the export and of the
// whole pipeline compare what was written with this. Header-only: the including test links the
// formats library.

#include "core/Bytes.h"
#include "core/Options.h"
#include "core/Records.h"
#include "formats/Snd.h"
#include "formats/Wav1000.h"

#include <string>
#include <vector>

namespace quorvane::test {

// The sounds in the order an export renders them: every disk part in turn.
inline std::vector<Sound> renderingList(const Planned& planned) {
    std::vector<Sound> list;
    for (const auto& group : planned.groups)
        for (const int index : group) list.push_back(planned.program.sounds.at(static_cast<std::size_t>(index)));
    return list;
}

// The sample file an export writes for the sound.
inline Bytes render(const Sound& sound, const Options& options) {
    return options.usesWavProgram() ? Formats::wav1000(sound, options.mono)
                                    : Formats::snd(sound, options.mono, options.storedPitch(sound));
}

// The name of that sample file.
inline std::string sampleName(const Sound& sound, const Options& options) {
    return sound.output + "." + options.sampleExtension();
}

}  // namespace quorvane::test
