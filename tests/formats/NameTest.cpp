/*
 * Checks that Formats::name turns one to eight capitals or digits into a fixed field of 17 bytes,
 * and rejects other text with one message.
 */
#include "formats/Name.h"

#include "support/Support.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Name, makesTheSeventeenByteField) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The last case passes its length of 2, because a string built from the literal alone would
    // stop at the zero byte and become the valid name "K".
    const Case cases[] = {
        {"eight characters", "S0000101", true},
        {"one character", "K", true},
        {"digits only", "12345678", true},
        {"empty", "", false},
        {"nine characters", "S00001011", false},
        {"lower case", "Kick", false},
        {"space", "KI CK", false},
        {"underscore", "KI_CK", false},
        {"hyphen", "KI-CK", false},
        {"dot", "KICK.SND", false},
        {"accented letter", "K\u00C9", false},
        {"other script", "\u041A", false},
        {"control byte", std::string("K\0", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.valid) {
            EXPECT_FAILURE(Formats::name(c.text), "Invalid MPC filename.");
            continue;
        }
        const Bytes field = Formats::name(c.text);
        ASSERT_EQ(field.size(), 17u);
        EXPECT_EQ(std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(c.text.size())), c.text);
        // For "K", bytes 1 to 15 must be spaces and byte 16 zero.
        for (std::size_t i = c.text.size(); i < 16; ++i) EXPECT_EQ(field[i], 0x20) << i;
        EXPECT_EQ(field[16], 0x00);
    }
}

}  // namespace
}  // namespace quorvane
