// Writes the input to a file and reads it with a fresh WAV reader.

#include "Fuzz.h"

#include "core/Failure.h"
#include "reading/WavCatalogue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    const auto path = fuzz::scratch() / "input.wav";
    fuzz::overwrite(path, {data, size});
    try {
        WavCatalogue catalogue({});
        const Wave wave = catalogue.wave(path);
        // A described file must locate its audio inside itself.
        if (wave.offset < 0 || wave.length < 0 || static_cast<std::uint64_t>(wave.offset + wave.length) > size)
            std::abort();
    } catch (const Failure&) {
        // Not a WAV the converter accepts.
    } catch (const std::filesystem::filesystem_error&) {
        // The file system refused the file.
    }
    return 0;
}
