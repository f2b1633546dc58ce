// Which programs a typed name chooses: by name, file name or file name without extension, in
// whichever canonical form the keyboard and the file system each use.

#include "cli/Arguments.h"
#include "cli/Selection.h"
#include "core/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::Cli {
namespace {

// "Café Kit" composed (as typed) and decomposed (as a Mac stores names).
const std::string composed = "Caf\u00E9 Kit";
const std::string decomposed = "Cafe\u0301 Kit";

Planned row(const std::string& name, const std::string& file) {
    Planned planned;
    planned.program.name = name;
    planned.program.url = "/kits/Kit/" + file;
    return planned;
}

TEST(Selection, matchesATypedNameInEitherCanonicalForm) {
    struct Case {
        const char* name;
        Planned stored;
        std::string typed;
    };
    const Case cases[] = {
        {"decomposed name typed composed", row(decomposed, "a.xpm"), composed},
        {"composed name typed decomposed", row(composed, "a.xpm"), decomposed},
        {"decomposed file name typed composed", row("Other", decomposed + ".xpm"), composed + ".xpm"},
        {"decomposed stem typed composed", row("Other", decomposed + ".xtd"), composed},
        {"same form", row(composed, "a.xpm"), composed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Planned> chosen = select({row("Else", "b.xpm"), c.stored}, {c.typed});
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].program.name, c.stored.program.name);
    }
    // A different letter is still a different name.
    EXPECT_THROW(select({row(decomposed, "a.xpm")}, {"Cafe Kit"}), UsageError);
}

}  // namespace
}  // namespace quorvane::Cli
