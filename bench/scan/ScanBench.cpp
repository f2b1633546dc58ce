// Scanning a generated expansion of more than 1 GB of WAVs in a few thousand files, read by
// programs that share samples, against `openssl dgst -sha256` over the same files in the same run.
// Both sides read and hash every byte once; the scan also walks the tree, parses the programs and
// every WAV header and resolves each pad's sample.

#include "common/MappedFile.h"
#include "common/Peer.h"
#include "core/Digest.h"
#include "core/Files.h"
#include "core/WorkerPool.h"
#include "reading/ExpansionReader.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

// The 250 programs ask for indices 1 to 3004 before the modulo, so every one of the 3000 waves is
// named by at least one pad. Fewer programs or a smaller stride would leave waves that no pad
// refers to.
constexpr int waveCount = 3000;
constexpr int folders = 30;
constexpr int xpmPrograms = 200;
constexpr int xtdPrograms = 50;
constexpr int padsPerProgram = 16;
// Consecutive programs share padsPerProgram - stride samples.
constexpr int stride = 12;
// Files per openssl call, so that process start-up does not dominate the peer's time.
constexpr std::size_t batch = 256;

// Writes the low byte first, as WAV fields need, and drops bits above 16: 44100 (0xAC44) becomes
// 44 AC. append32 builds on this, low half first.
void append16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void append32(std::string& out, std::uint32_t value) {
    append16(out, value & 0xFFFF);
    append16(out, value >> 16);
}

// A WAV of pseudo-random audio: 16-bit stereo mostly, every fifth 24-bit, every twentieth float.
std::string waveFile(int index, std::uint64_t& state) {
    // An index with remainder 7 by 20 has remainder 2 by 5, so the float case never takes a file
    // from the 24-bit one. Three quarters of the files stay 16-bit.
    const bool isFloat = index % 20 == 7;
    const std::uint32_t bits = isFloat ? 32 : index % 5 == 3 ? 24 : 16;
    const std::uint32_t channels = 2;
    const std::uint32_t rate = index % 4 == 1 ? 48000 : 44100;
    const std::uint32_t block = channels * bits / 8;
    // The division rounds down to whole frames. Index 8 is 24-bit with a block of 6: 308000 / 6
    // gives 51333 frames, so 307998 data bytes. Sizes run from about 300 to 396 kB, which over
    // 3000 files passes 1 GB.
    const std::uint32_t frames = (300000 + static_cast<std::uint32_t>(index % 97) * 1000) / block;
    const std::uint32_t dataBytes = frames * block;
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk with its
    // header, 8 for the data chunk's header, then the samples.
    append32(out, 4 + 24 + 8 + dataBytes);
    out += "WAVEfmt ";
    append32(out, 16);
    // Format tag 3 is IEEE float and 1 is integer PCM; the tag has to agree with the bit depth
    // chosen above.
    append16(out, isFloat ? 3 : 1);
    append16(out, channels);
    append32(out, rate);
    append32(out, rate * block);
    append16(out, block);
    append16(out, bits);
    out += "data";
    append32(out, dataBytes);
    const std::size_t start = out.size();
    out.resize(start + dataBytes);
    for (std::size_t at = start; at < out.size(); at += 4) {
        // A 64-bit xorshift step. The state must not be zero, since zero only ever yields zero. It
        // belongs to the caller and runs on from file to file, so the waves differ in content.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::uint32_t word = static_cast<std::uint32_t>(state);
        // Raw random bits could form infinities or NaNs. The exponent is replaced by one from 100
        // to 125, which keeps every magnitude below 0.5. The data starts on a word boundary of
        // this loop, so each word is exactly one float sample.
        if (isFloat) {
            // A finite value within full scale: sign, exponent below 127, any mantissa.
            word = (word & 0x807FFFFFu) | (static_cast<std::uint32_t>(100 + (state >> 40) % 26) << 23);
        }
        // The bound matters for 24-bit data, whose length need not be a multiple of 4: 307998
        // bytes leave only 2 for the last word.
        for (int b = 0; b < 4 && at + static_cast<std::size_t>(b) < out.size(); ++b) {
            out[at + static_cast<std::size_t>(b)] = static_cast<char>((word >> (8 * b)) & 0xFF);
        }
    }
    return out;
}

// Five digits make the stem exactly six characters, which both program writers rely on when they
// cut the name with substr(0, 6). An index of 100000 or more would break that.
std::string waveName(int index) { return fmt::format("S{:05d}.wav", index); }
std::string waveFolder(int index) { return fmt::format("G{:02d}", index % folders); }

// The folder must already exist: a failed open also leaves the stream in a failed state, so it
// throws here just as a failed write does.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Half the pads name their sample only, half also give the stored Windows-style path.
std::string xpmProgram(int program) {
    std::string instruments;
    for (int pad = 1; pad <= padsPerProgram; ++pad) {
        // Program 0's pads 13 to 16 and program 1's pads 1 to 4 both give samples 13 to 16. The
        // modulo wraps the last program's pads 12 to 16 to samples 0 to 4.
        const int sample = (program * stride + pad) % waveCount;
        const std::string file = pad % 2 == 0 ? "Samples\\" + waveFolder(sample) + "\\" + waveName(sample) : "";
        // The second layer is active but names no sample. It must not count as a sound, because
        // main expects exactly one per pad.
        instruments += fmt::format(
            "<Instrument number=\"{}\"><Volume>0.707946</Volume><Pan>0.5</Pan><TuneCoarse>0</TuneCoarse>"
            "<TuneFine>0</TuneFine><Mono>True</Mono><MuteGroup>{}</MuteGroup><MuteTarget1>0</MuteTarget1>"
            "<SimultTarget1>0</SimultTarget1><TriggerMode>0</TriggerMode><WarpEnable>False</WarpEnable><Layers>"
            "<Layer number=\"1\"><Active>True</Active><Pitch>0.000000</Pitch><TuneCoarse>0</TuneCoarse>"
            "<TuneFine>0</TuneFine><SampleName>{}</SampleName><SampleFile>{}</SampleFile><SliceIndex>129</SliceIndex>"
            "<Direction>0</Direction><Offset>0</Offset><SliceStart>0</SliceStart><SliceEnd>0</SliceEnd>"
            "<SliceLoopStart>0</SliceLoopStart><SliceLoop>0</SliceLoop></Layer>"
            "<Layer number=\"2\"><Active>True</Active><SampleName></SampleName></Layer></Layers></Instrument>",
            pad, pad % 4, waveName(sample).substr(0, 6), file);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPCVObject><Program type=\"Drum\"><ProgramName>Kit " +
           std::to_string(program) + "</ProgramName><Instruments>" + instruments +
           "</Instruments></Program></MPCVObject>\n";
}

std::string gzip(const std::string& text) {
    z_stream stream{};
    // Window bits of 31 mean the largest window, 15, plus 16 to ask for a gzip header and trailer
    // instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
    // deflateBound gives the worst-case size for this stream, so the single Z_FINISH call below
    // can complete without a loop; the string is then cut to the bytes written.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string xtdProgram(int program) {
    std::string notes;
    // Note values are pad index plus 36, wrapped at 128: value0 is 36, value91 is 127 and value92
    // is 0.
    for (int i = 0; i < 128; ++i) notes += fmt::format("{}\"value{}\": {}", i == 0 ? "" : ", ", i, (i + 36) % 128);
    std::string instruments;
    for (int pad = 1; pad <= padsPerProgram; ++pad) {
        // The same formula as in xpmProgram. Program numbers continue from 200 here, so the first
        // of these also shares four samples with the last XPM program.
        const int sample = (program * stride + pad) % waveCount;
        instruments += fmt::format(
            "{}{{\"coarseTune\": 0, \"fineTune\": 0, \"monophonic\": true, \"whichMuteGroup\": {}, "
            "\"layersv\": [{{\"active\": true, \"sampleName\": \"{}\", \"sampleFile\": \"\", \"direction\": 0, "
            "\"sliceIndex\": 129, \"sliceInfo\": {{\"Start\": 0, \"End\": 0, \"LoopMode\": 0}}}}]}}",
            pad == 1 ? "" : ", ", pad % 4, waveName(sample).substr(0, 6));
    }
    // The compressed text is one plain line followed by JSON. Doubled braces are fmt's escape for
    // literal ones.
    return gzip(fmt::format(
        "SerialisableTrackData\n{{\"data\": {{\"transposition\": 0, \"program\": {{\"type\": 0, "
        "\"name\": \"Track {}\", \"padNoteMap\": {{\"noteForPad\": {{{}}}}}, \"drum\": {{\"instruments\": [{}]}}}}}}}}",
        program, notes, instruments));
}

// Builds the expansion; returns every file the scan reads, for the peer.
std::vector<std::string> makeExpansion(const fs::path& root, std::uint64_t& waveBytes) {
    std::vector<std::string> files;
    write(root / "Expansion.xml", "<expansion><title>Bench</title></expansion>");
    files.push_back((root / "Expansion.xml").string());
    // A fixed, nonzero seed, so every run of the benchmark generates the same audio.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < waveCount; ++i) {
        const fs::path folder = root / "Samples" / waveFolder(i);
        fs::create_directories(folder);
        const std::string bytes = waveFile(i, state);
        // Adds to the caller's total, headers included, so the caller must start it at zero.
        waveBytes += bytes.size();
        write(folder / waveName(i), bytes);
        files.push_back((folder / waveName(i)).string());
    }
    for (int p = 0; p < xpmPrograms; ++p) {
        const fs::path path = root / fmt::format("Kit {:03d}.xpm", p);
        write(path, xpmProgram(p));
        files.push_back(path.string());
    }
    for (int p = xpmPrograms; p < xpmPrograms + xtdPrograms; ++p) {
        const fs::path path = root / fmt::format("Track {:03d}.xtd", p);
        write(path, xtdProgram(p));
        files.push_back(path.string());
    }
    return files;
}

// The batches run one after another and their times are summed. The 3251 files take 13 calls, the
// last with 179 files.
double peer(const std::vector<std::string>& files) {
    double total = 0;
    for (std::size_t first = 0; first < files.size(); first += batch) {
        std::vector<std::string> argv = {"openssl", "dgst", "-sha256"};
        for (std::size_t i = first; i < std::min(files.size(), first + batch); ++i) argv.push_back(files[i]);
        total += bench::runCommand(argv);
    }
    return total;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path root = scratch.path / "Bench Expansion";
    fs::create_directories(root);
    std::uint64_t waveBytes = 0;
    const std::vector<std::string> files = makeExpansion(root, waveBytes);
    std::uint64_t allBytes = 0;
    for (const std::string& file : files) allBytes += fs::file_size(file);

    std::size_t sounds = 0, parsed = 0;
    // The pool the application uses, one thread per core; and one thread, the scan in turn.
    WorkerPool& pool = WorkerPool::shared();
    WorkerPool single(1);
    // Processor seconds of the last scan, every thread's: what the pool adds in work, not in time.
    double cpu = 0;
    // This clock adds up the processor time of all threads in this process, so it can exceed the
    // elapsed time; the openssl child processes are not in it.
    const auto processSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    // Each call builds a new reader before the clocks start, so only the scan itself is timed. It
    // also overwrites cpu, sounds and parsed, which therefore describe the latest call alone.
    const auto ours = [&](WorkerPool& threads) {
        ExpansionReader reader({}, threads);
        Expansion expansion;
        const double cpuStart = processSeconds();
        const double t = bench::seconds([&] { expansion = reader.scan(root, {}); });
        cpu = processSeconds() - cpuStart;
        sounds = 0;
        for (const Program& program : expansion.programs) {
            // A program that failed to read ends the benchmark, so a scan that skipped work can't
            // pass as a fast one.
            if (program.error) throw std::runtime_error(program.id + ": " + *program.error);
            sounds += program.sounds.size();
        }
        parsed = reader.catalogue().size();
        benchmark::DoNotOptimize(expansion);
        return t;
    };
    // Warm the page cache for both sides, then take the best of interleaved runs.
    peer(files);
    ours(pool);
    double peerBest = 1e300, oursBest = 1e300, singleBest = 1e300, oursCpu = 1e300, singleCpu = 1e300;
    for (int run = 0; run < 5; ++run) {
        peerBest = std::min(peerBest, peer(files));
        oursBest = std::min(oursBest, ours(pool));
        // cpu has to be read before the next call to ours replaces it. Time and processor time
        // take their minimums separately and may come from different runs.
        oursCpu = std::min(oursCpu, cpu);
        singleBest = std::min(singleBest, ours(single));
        singleCpu = std::min(singleCpu, cpu);
    }
    // Checks the counts left by the last one-thread scan: 3000 waves and 250 * 16 = 4000 sounds.
    if (parsed != static_cast<std::size_t>(waveCount) ||
        sounds != static_cast<std::size_t>((xpmPrograms + xtdPrograms) * padsPerProgram)) {
        throw std::runtime_error("the scan did not resolve every pad");
    }
    // The part of our time that is mapping and hashing alone, the floor of any scan that maps files.
    double hashBest = 1e300;
    // One file after another on this thread, so the figure compares with the one-thread scan
    // rather than the pooled one.
    for (int run = 0; run < 3; ++run) {
        hashBest = std::min(hashBest, bench::seconds([&] {
                                for (const std::string& file : files) {
                                    const bench::MappedFile mapped(file);
                                    benchmark::DoNotOptimize(digest(mapped.bytes()));
                                }
                            }));
    }
    // Decimal megabytes over all files, programs included, since both sides hash those too.
    const double megabytes = static_cast<double>(allBytes) / 1e6;
    // Speedups are openssl's best time divided by the scan's, so above 1 the scan is faster.
    std::printf(
        "BENCH scan speedup=%.2f threads=%u ours=%.0fMB/s openssl=%.0fMB/s scan=%.3fs openssl_time=%.3fs "
        "one_thread=%.3fs one_thread_speedup=%.2f cpu=%.3fs one_thread_cpu=%.3fs mapped_sha_only=%.3fs files=%zu "
        "wav_bytes=%llu pads=%zu\n",
        peerBest / oursBest, pool.threads(), megabytes / oursBest, megabytes / peerBest, oursBest, peerBest, singleBest,
        peerBest / singleBest, oursCpu, singleCpu, hashBest, files.size(), static_cast<unsigned long long>(waveBytes),
        sounds);
    return 0;
}
