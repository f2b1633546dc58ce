// How the command line becomes a request: each flag onto its option field, defaults those of the
// options record, and no flag combination quietly turned into another target.

#include "cli/Arguments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::Cli {
namespace {

// Checks the command-line parser by handing parseArguments argument vectors, program name first,
// and comparing the Parsed it returns. Accepted lines are flattened by describe into one line of
// text, so a table row states a whole expected request and a flag that disturbs another field
// shows up as a difference. Refused lines are compared by exit code and full error text. The
// audition part of a request is not in that text and is checked field by field, while padNumber is
// also called directly. The tests share no state.
std::string describe(const Request& r) {
    const Options& o = r.options;
    std::string programs;
    // Brackets keep names with spaces apart: "Funk Kit" and "Long" give [Funk Kit][Long], while no
    // programs give nothing, which leaves two spaces before "plan" in the expected texts.
    for (const std::string& p : r.programs) programs += "[" + p + "]";
    std::string expansions;
    for (const auto& e : r.expansions) {
        if (!expansions.empty()) expansions += '+';
        expansions += e.string();
    }
    // The space is added even when no expansion was named, so --each alone yields a text that
    // starts with a blank, " each Library", and together with A it yields "A each Library".
    if (r.each) expansions += " each " + r.each->string();
    // A missing parent prints as "-", which tells a --plan request without an output folder from
    // one that names it. Any change to this layout has to be repeated in every expected text of
    // the table below.
    return fmt::format("{} {} | {} {} {} modded {} mono {} octave {} | programs {} plan {} quiet {}", expansions,
                       r.parent ? r.parent->string() : "-", o.model, o.format(), o.capacity, o.modded, o.mono,
                       o.octaveCompression, programs, r.planOnly, r.quiet);
}

TEST(Arguments, mapsEachFlagOntoItsOption) {
    // The arguments leave out the program name, which the loop puts in front; the request is the
    // exact text describe must return.
    struct Case {
        std::vector<std::string> arguments;
        std::string request;
    };
    // Rows cover both spellings of a value, "--model 1000" and "--model=500", flags before and
    // after the positionals, and format names in either case. After "--" an argument is a
    // positional even if it starts with dashes, so "--odd name" becomes an expansion.
    const Case cases[] = {
        {{"Kit", "Out"},
         "Kit Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"--model", "1000", "Kit", "Out"},
         "Kit Out | 1000 FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--model=500", "--mono"},
         "Kit Out | 500 FILES 1.44 MB modded false mono true octave false | programs  plan false quiet false"},
        // The sampler's own names are accepted for the models that cover two of them.
        {{"Kit", "Out", "--model", "2000"},
         "Kit Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--model", "2000XL", "--format", "hfe"},
         "Kit Out | classic HFE 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--model", "2500"},
         "Kit Out | 1000 FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--model", "5000", "--format", "files"},
         "Kit Out | 5000 FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--format", "HFE"},
         "Kit Out | classic HFE 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--format", "hfe", "--modded"},
         "Kit Out | classic HFE 1.44 MB modded true mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--format", "hfe", "--modded", "--capacity", "4.42", "--mono", "--octave"},
         "Kit Out | classic HFE 4.42 MB modded true mono true octave true | programs  plan false quiet false"},
        {{"Kit", "Out", "--format", "hfe", "--modded", "--capacity", "1.44"},
         "Kit Out | classic HFE 1.44 MB modded true mono false octave false | programs  plan false quiet false"},
        {{"Kit", "Out", "--octave"},
         "Kit Out | classic FILES 1.44 MB modded false mono false octave true | programs  plan false quiet false"},
        // Each --program takes one name, spaces included; the positionals may follow.
        {{"--program", "Funk Kit", "--program", "Long", "Kit", "Out", "--quiet"},
         "Kit Out | classic FILES 1.44 MB modded false mono false octave false | programs [Funk Kit][Long] plan false "
         "quiet true"},
        {{"Kit", "--plan"},
         "Kit - | classic FILES 1.44 MB modded false mono false octave false | programs  plan true quiet false"},
        {{"Kit", "Out", "--plan"},
         "Kit Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan true quiet false"},
        // Several folders: the last is OUTPUT_PARENT, also with --plan, which writes nothing there.
        {{"A", "B", "Out"},
         "A+B Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false quiet false"},
        {{"A", "B", "Out", "--plan"},
         "A+B Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan true quiet false"},
        {{"--each", "Library", "Out"},
         " each Library Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false quiet "
         "false"},
        {{"A", "--each", "Library", "Out"},
         "A each Library Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false "
         "quiet false"},
        {{"--each", "Library", "--plan"},
         " each Library - | classic FILES 1.44 MB modded false mono false octave false | programs  plan true quiet "
         "false"},
        {{"--", "--odd name", "Out"},
         "--odd name Out | classic FILES 1.44 MB modded false mono false octave false | programs  plan false quiet "
         "false"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"quorvane-convert"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.arguments, " ")));
        const Parsed parsed = parseArguments(arguments);
        // An assertion rather than an expectation, because the request is dereferenced below; a
        // failure ends the test, so the rows after it do not run.
        ASSERT_TRUE(parsed.request) << parsed.err;
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_EQ(describe(*parsed.request), c.request);
        // Joining the two texts checks with one comparison that an accepted command line prints
        // neither output nor errors.
        EXPECT_EQ(parsed.out + parsed.err, "");
    }
}

TEST(Arguments, defaultsAreThoseOfTheOptionsRecord) {
    const Parsed parsed = parseArguments({"quorvane-convert", "Kit", "Out"});
    ASSERT_TRUE(parsed.request);
    // Compares the whole record, so a field that describe does not print is covered too.
    EXPECT_EQ(parsed.request->options, Options{});
}

// A label is a bank letter and two digits, 16 pads to a bank: B01 is 16 + 1 = 17 and D16 is 48 +
// 16 = 64. A plain number runs from 1 to 64 and may have a leading zero, so "07" is 7 although
// "A1" is refused.
TEST(Arguments, readsTheAuditionedPadAsLabelOrNumber) {
    struct Case {
        const char* text;
        std::optional<int> pad;
    };
    // An empty optional stands for refused text; it equals only another empty optional, so a
    // refusal cannot be mistaken for pad 0.
    const std::optional<int> none;
    const Case cases[] = {
        {"A01", 1},    {"a16", 16},   {"B01", 17}, {"D16", 64},  {"1", 1},     {"64", 64}, {"07", 7},     {"A00", none},
        {"A17", none}, {"E01", none}, {"0", none}, {"65", none}, {"A1", none}, {"", none}, {"A0x", none}, {"-1", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(padNumber(c.text), c.pad);
    }

    // The flag takes two values, program and pad, so neither may end up among the positionals. The
    // pad is given in lower case to show that case does not matter here as well.
    const Parsed parsed = parseArguments(
        {"quorvane-convert", "Kit", "--audition", "Funk Kit", "c16", "--out", "x.wav", "--source", "--mono"});
    // The order matters: the request must be known to exist before its audition is looked at, and
    // both before the reference below is bound.
    ASSERT_TRUE(parsed.request && parsed.request->audition) << parsed.err;
    const AuditionRequest& audition = *parsed.request->audition;
    EXPECT_EQ(audition.program, "Funk Kit");
    // Bank C starts after 32 pads, so c16 is 32 + 16 = 48.
    EXPECT_EQ(audition.pad, 48);
    EXPECT_EQ(audition.out, std::filesystem::path("x.wav"));
    EXPECT_TRUE(audition.source);
    EXPECT_TRUE(parsed.request->options.mono);
    // Kit is the only positional, so there is no output parent; one here would mean that a value
    // of --audition had been taken for a folder.
    EXPECT_FALSE(parsed.request->parent);
}

TEST(Arguments, namesTheFlagOfEveryMistakeTheParserFinds) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // "" = accepted
    };
    // Where a line holds two mistakes, the row fixes which is reported: a second --audition that
    // also lacks its pad is refused as a repeat, and "--mono=maybe" is still refused when a plain
    // --mono follows. The accepted rows mark the limits: a switch may say "=true", and --program
    // may be repeated.
    const Case cases[] = {
        {{}, "EXPANSION is required; give the expansion's folder."},
        {{"--mono", "--plan"}, "EXPANSION is required; give the expansion's folder."},
        {{"Kit", "Out", "--mono=maybe"}, "--mono: a switch takes no value."},
        {{"Kit", "Out", "--quiet=x"}, "--quiet: a switch takes no value."},
        {{"Kit", "Out", "--mono=maybe", "--mono"}, "--mono: a switch takes no value."},
        {{"Kit", "Out", "--mono=true"}, ""},
        {{"Kit", "Out", "--format"}, "--format: give one of files, hfe."},
        {{"Kit", "Out", "--model="}, "--model: give one of classic, 1000, 500, 5000."},
        {{"Kit", "--audition", "Funk Kit"}, "--audition: give a program and a pad (A01 to D16, or 1 to 64)."},
        {{"Kit", "--audition", "Funk Kit", "1", "--audition", "Long"}, "--audition: give it once."},
        {{"Kit", "Out", "--out"}, "--out: give a file name."},
        {{"Kit", "Out", "--format", "hfe", "--format", "files"}, "--format: give it once."},
        {{"Kit", "--audition", "Funk Kit", "1", "--audition", "Long", "2"}, "--audition: give it once."},
        {{"Kit", "--audition", "Funk Kit", "1", "--out", "a.wav", "--out", "b.wav"}, "--out: give it once."},
        {{"Kit", "Out", "--program", "A", "--program", "B"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"quorvane-convert"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.arguments, " ")));
        const Parsed parsed = parseArguments(arguments);
        // For accepted rows it is enough that a request came back; the checks below apply to
        // refusals only.
        if (c.message.empty()) {
            EXPECT_TRUE(parsed.request) << parsed.err;
            continue;
        }
        EXPECT_FALSE(parsed.request);
        EXPECT_EQ(parsed.exitCode, 2);
        // The error text is compared in full, so exactly one message, in the form usageMessage
        // gives it, may be reported.
        EXPECT_EQ(parsed.err, usageMessage(c.message));
    }
}

}  // namespace
}  // namespace quorvane::Cli
