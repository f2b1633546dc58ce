#include "core/Labels.h"
#include "reading/WavCatalogue.h"
#include "reading/XMLReader.h"

#include "support/Kit.h"
#include "support/Support.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace quorvane {
namespace {

// Switches the process to a comma-decimal locale and back to "C" when the test ends, however it ends.
class CommaLocale {
public:
    CommaLocale() : active_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    bool active_;
};

std::shared_ptr<XMLNode> parse(std::string_view text) {
    return XMLReader::read({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Locale, numbersAreReadAndWrittenTheSameUnderACommaDecimalLocale) {
    const CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup generates it)";
    // The locale is really in force: the C library's own strtod now stops at the point.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);

    const auto root = parse("<a><Tune>1.5</Tune><Comma>1,5</Comma><Big>1e3</Big></a>");
    EXPECT_EQ(root->number("Tune"), 1.5);
    EXPECT_EQ(root->integer("Big"), 1000);
    EXPECT_FAILURE(root->number("Comma"), "Invalid Comma.");

    EXPECT_EQ(sizeLabel(1457664), "1.46 MB");
    EXPECT_EQ(sizeLabel(4405248), "4.41 MB");
    EXPECT_EQ(fmt::format("{:.2f} {}", 1234.5, 768001), "1234.50 768001");

    const test::TempDir folder;
    const auto file = folder / "fast.wav";
    const Bytes bytes = test::wavBytes({.sampleRate = 768001, .data = test::pcm16({0, 1})});
    test::kit::writeBytes(file, bytes);
    WavCatalogue catalogue({});
    EXPECT_FAILURE(catalogue.wave(file), "Unsupported WAV sample rate: 768001 Hz (supported: 1000\u2013768000 Hz).");
}

}  // namespace
}  // namespace quorvane
