/*
 * Feeds small documents to XMLReader::read and checks the tree of XMLNode objects it returns, or
 * the message it fails with. The reader tests follow a document through its stages: the size
 * limit, a search of UTF-8 text for document type declarations, then parsing with its own limits
 * on declarations and depth. The node tests then check how child text is looked up, trimmed and
 * converted to numbers or flags. Most documents are short literals passed through parse, while
 * helpers build those that need an exact size or encoding.
 */
#include "reading/XMLReader.h"

#include "support/Support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace quorvane {
namespace {

// Only a view of the caller's characters, without a copy, so the text must outlive the use of the
// span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::shared_ptr<XMLNode> parse(std::string_view text) { return XMLReader::read(bytesOf(text)); }

// A document element `a` holding one child `name` with the given text.
std::shared_ptr<XMLNode> parseChild(std::string_view name, std::string_view text) {
    // The text is inserted without escaping, so it must already be valid as element content.
    std::string document = "<a><";
    document.append(name).append(">").append(text).append("</").append(name).append("></a>");
    return parse(document);
}

// The text as UTF-16 little-endian bytes after a byte order mark.
Bytes utf16(std::u16string_view text) {
    // The byte 0xFF cannot occur in UTF-8, so this mark alone makes the document fail as UTF-8
    // text.
    Bytes out = {0xFF, 0xFE};
    for (const char16_t unit : text) add(out, unit);
    return out;
}

// A document of exactly `size` bytes: an element whose text pads it out.
std::string documentOfSize(std::size_t size, std::string_view prefix = "") {
    std::string document(prefix);
    document += "<a>";
    // The 4 is the length of the closing tag. Without a prefix, a size of 16,777,216 leaves
    // 16,777,216 - 3 - 4 = 16,777,209 characters of text. The size must be at least the prefix
    // plus 7, or the unsigned subtraction wraps around.
    document.append(size - document.size() - 4, 'x');
    document += "</a>";
    return document;
}

TEST(XMLReader, acceptsExactly16MiBAndRefusesOneByteMoreBeforeParsing) {
    const std::string largest = documentOfSize(16777216);
    ASSERT_EQ(largest.size(), 16777216u);
    const auto root = parse(largest);
    EXPECT_EQ(root->name, "a");
    EXPECT_EQ(root->text.size(), 16777216u - 7);

    // One byte more is refused by size alone: the declaration it holds is never looked at.
    const std::string tooLarge = documentOfSize(16777217, "<!DOCTYPE a>");
    EXPECT_FAILURE(parse(tooLarge), "XML is too large.");
}

TEST(XMLReader, refusesDocumentTypeDeclarationsInUTF8Text) {
    // The search works on plain text and ignores letter case and context, so a declaration merely
    // named in a comment or in CDATA is refused as well. The last document shows that a byte order
    // mark and non-ASCII letters do not hide it.
    const char* documents[] = {
        "<!DOCTYPE a><a/>",
        "<!doctype a><a/>",
        "<?xml version=\"1.0\"?><!DocType a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<a><!-- <!DOCTYPE --></a>",
        "<a><![CDATA[<!doctype]]></a>",
        "\xEF\xBB\xBF<a>\xC3\xBC<!-- <!dOcTyPe x --></a>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_FAILURE(parse(document), "XML DTD is not supported.");
    }
}

TEST(XMLReader, passesTextThatIsNotUTF8StraightToTheParser) {
    // UTF-16 skips the text pre-check: the declaration named inside a comment is harmless.
    const auto root = XMLReader::read(utf16(u"<a><b>\u00FC</b><!-- <!DOCTYPE x --></a>"));
    EXPECT_EQ(root->value("b"), "\xC3\xBC");

    // Latin-1 bytes are not UTF-8 either; the parser decodes them by their declaration.
    const auto latin = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><b>\xFC</b><!-- <!DOCTYPE --></a>");
    EXPECT_EQ(latin->value("b"), "\xC3\xBC");

    // Windows-1252 is read too; its unassigned bytes and unknown encodings are not.
    const auto windows = parse("<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a><b>\x80 \x93x\x94 \xFC</b></a>");
    EXPECT_EQ(windows->value("b"), "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC3\xBC");
    EXPECT_FAILURE(parse("<?xml version=\"1.0\" encoding=\"cp1252\"?><a>\x81</a>"), "Cannot read XML.");
    EXPECT_FAILURE(parse("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>x</a>"), "Cannot read XML.");
}

// Neither document is UTF-8, the first being UTF-16 and the second holding a lone 0xFC byte, so
// the text search does not apply and the refusal has to come during parsing.
TEST(XMLReader, refusesDeclarationsThatEscapeThePreCheck) {
    // An exponential entity in UTF-16 text would otherwise expand to gigabytes.
    std::u16string laughs = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE a [<!ENTITY l0 \"lol\">";
    // Each entity names the one before it ten times, so l9 stands for 10^9 copies of "lol", about
    // 3 GB, from a document of a few hundred characters.
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        laughs += u"<!ENTITY l";
        laughs += digit;
        laughs += u" \"";
        for (int k = 0; k < 10; ++k) {
            laughs += u"&l";
            // The digit characters are consecutive, so one less than the current digit names the
            // previous entity.
            laughs += static_cast<char16_t>(digit - 1);
            laughs += u";";
        }
        laughs += u"\">";
    }
    laughs += u"]><a>&l9;</a>";
    EXPECT_FAILURE(XMLReader::read(utf16(laughs)), "XML DTD is not supported.");

    // An external entity in Latin-1 text is refused the same way, never fetched.
    EXPECT_FAILURE(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                         "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>\xFC&x;</a>"),
                   "XML DTD is not supported.");
}

TEST(XMLReader, refusesMalformedDocuments) {
    // The last entry holds a byte that is not UTF-8 and declares no other encoding, so it gets
    // past the text search and fails in the parser.
    const char* documents[] = {
        "",
        "   ",
        "just text",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a>&undefined;</a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a>\xFF</a>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_FAILURE(parse(document), "Cannot read XML.");
    }
}

TEST(XMLReader, refusesElementsNestedDeeperThan256Levels) {
    // Each level costs 7 bytes. Two million levels make 14,000,000 bytes, still below the size
    // limit, so that document is refused for its depth and not for its size.
    const auto nested = [](int depth) {
        std::string document;
        for (int i = 0; i < depth; ++i) document += "<a>";
        for (int i = 0; i < depth; ++i) document += "</a>";
        return document;
    };
    const auto root = parse(nested(256));
    // Starts at 1 for the root and adds one for each first child followed.
    int depth = 1;
    for (const XMLNode* node = root.get(); !node->children.empty(); node = node->children[0].get()) ++depth;
    EXPECT_EQ(depth, 256);
    EXPECT_FAILURE(parse(nested(257)), "Cannot read XML.");
    // Millions of levels would otherwise overflow the stack when the tree is released.
    EXPECT_FAILURE(parse(nested(2000000)), "Cannot read XML.");
}

TEST(XMLReader, keepsTextChunksUntrimmedAndAttributesAsGiven) {
    const auto root = parse("<a  k=\"v\" p:q=\"w &amp; z\">  <b>1</b>  <p:c/></a>");
    EXPECT_EQ(root->name, "a");
    // The two blanks before `b` and the two before `p:c` are joined into one text; the children's
    // own text is not part of it.
    EXPECT_EQ(root->text, "    ");
    EXPECT_EQ(root->attributes, (std::map<std::string, std::string>{{"k", "v"}, {"p:q", "w & z"}}));
    ASSERT_EQ(root->children.size(), 2u);
    // The prefix stays in the name, so looking up "c" below finds nothing and gives the default.
    EXPECT_EQ(root->children[1]->name, "p:c");
    EXPECT_EQ(root->value("b"), "1");
    EXPECT_EQ(root->value("c", "x"), "x");

    // Entity and character references, line breaks and CDATA all land in the element's text.
    const auto mixed = parse("<a>x&amp;y&#x263A;\r\n<![CDATA[<z>]]> </a>");
    // The parser turns the carriage return and line feed into a single line feed, as XML requires.
    EXPECT_EQ(mixed->text, "x&y\xE2\x98\xBA\n<z> ");
}

TEST(XMLReader, ignoresCharacterDataOutsideTheDocumentElement) {
    const auto root = parse("<?xml version=\"1.0\"?>\n  <!-- c -->\n<a>x</a>\n  <?pi data?>\n ");
    EXPECT_EQ(root->text, "x");
    EXPECT_TRUE(root->children.empty());
}

TEST(XMLNode, accessorsUseTheFirstDirectChildOnly) {
    const auto root = parse("<a b=\"attr\"><c><d>deep</d></c><b>1</b><b>2</b><B>3</B></a>");
    EXPECT_EQ(root->value("b"), "1");
    // `c` is child 0 and the first `b` child 1. The pointer refers to the node in the tree itself,
    // not to a copy.
    EXPECT_EQ(root->child("b"), root->children[1].get());
    EXPECT_EQ(root->value("B"), "3");
    EXPECT_EQ(root->value("d", "none"), "none");
    EXPECT_EQ(root->child("d"), nullptr);
}

TEST(XMLNode, valueTrimsUnicodeWhiteSpaceAndLineBreaks) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ASCII", " \t\r\n x y \n", "x y"},
        {"vertical tab and form feed", "\v\fx\v\f", "x"},
        {"no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x"},
        {"next line, line and paragraph separators", "\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        {"en quad and narrow no-break space", "\xE2\x80\x80x\xE2\x80\xAF", "x"},
        {"zero-width space is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"only white space", " \xC2\xA0 ", ""},
        {"multi-byte content kept", "\xC2\xA0\xC3\xBC\xF0\x9F\x8E\xB5\xC2\xA0", "\xC3\xBC\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is built by hand because XML 1.0 does not allow characters such as vertical tab
        // and form feed, so these texts could not come through the parser.
        XMLNode node("a");
        node.children.push_back(std::make_shared<XMLNode>("b"));
        node.children[0]->text = c.text;
        EXPECT_EQ(node.value("b"), c.expected);
    }
    // A default comes back as given, untrimmed.
    EXPECT_EQ(XMLNode("a").value("b", " x "), " x ");
}

TEST(XMLNode, numberFollowsCRulesOnTheWholeTrimmedText) {
    struct Case {
        const char* text;
        double expected;
        bool valid;
    };
    // The whole trimmed text must be used up, so "0x" fails although its "0" alone is a number.
    // Too small is accepted and becomes 0, as with 1e-400, but too large is refused, as with
    // 1e999. 0x1.8p1 is 1.5 * 2 = 3. The literals are split because a hex escape would otherwise
    // swallow the digit after it.
    const Case cases[] = {
        {"12", 12, true},
        {"-3.5", -3.5, true},
        {"+2", 2, true},
        {".5", 0.5, true},
        {"1e3", 1000, true},
        {"0x1.8p1", 3, true},
        {" \n 2.25\t", 2.25, true},
        {"\xC2\xA0"
         "7",
         7, true},
        {"1e-400", 0, true},
        {"", 0, false},
        {"   ", 0, false},
        {"1,5", 0, false},
        {"12abc", 0, false},
        {"1 2", 0, false},
        {"inf", 0, false},
        {"-infinity", 0, false},
        {"nan", 0, false},
        {"1e999", 0, false},
        {"0x", 0, false},
        {"\xE2\x80\x8B"
         "1",
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto root = parseChild("Tune", c.text);
        if (c.valid) {
            EXPECT_EQ(root->number("Tune"), c.expected);
        } else {
            // The message carries the name of the element asked for, not its text.
            EXPECT_FAILURE(root->number("Tune"), "Invalid Tune.");
        }
    }
    const auto root = parse("<a/>");
    EXPECT_EQ(root->number("Tune"), 0.0);
    EXPECT_EQ(root->number("Tune", 4.5), 4.5);
    // A default is returned unchecked, even NaN, which is refused when it is written in the
    // document. NaN equals nothing, hence isnan.
    EXPECT_TRUE(std::isnan(root->number("Tune", NAN)));
}

TEST(XMLNode, integerNeedsAWholeNumberBelowTenBillion) {
    struct Case {
        const char* text;
        std::int64_t expected;
        bool valid;
    };
    // The limit is exclusive: 9,999,999,999 passes and 10,000,000,000 does not, on either side of
    // zero. The value counts and not its spelling, so 3.0 and 1e3 are whole numbers. Nothing is
    // rounded: -0.5 is refused instead of becoming 0.
    const Case cases[] = {
        {"3", 3, true},
        {"3.0", 3, true},
        {"-7", -7, true},
        {"1e3", 1000, true},
        {" 2.0 ", 2, true},
        {"-0", 0, true},
        {"9999999999", 9999999999, true},
        {"-9999999999", -9999999999, true},
        {"3.5", 0, false},
        {"2.5", 0, false},
        {"-0.5", 0, false},
        {"10000000000", 0, false},
        {"-1e10", 0, false},
        {"1e300", 0, false},
        {"x", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto root = parseChild("Pad", c.text);
        if (c.valid) {
            EXPECT_EQ(root->integer("Pad"), c.expected);
        } else {
            EXPECT_FAILURE(root->integer("Pad"), "Invalid Pad.");
        }
    }
    EXPECT_EQ(parse("<a/>")->integer("Pad", 42), 42);
    EXPECT_EQ(parse("<a/>")->integer("Pad"), 0);
}

TEST(XMLNode, yesIsTrueOnlyForTrueInAnyLetterCase) {
    struct Case {
        const char* document;
        bool expected;
    };
    // The text is trimmed and then compared as a whole, so "truex" is false. An attribute named
    // `b` does not count, and a missing or empty element is false without a failure.
    const Case cases[] = {
        {"<a><b>true</b></a>", true},     {"<a><b>TRUE</b></a>", true},
        {"<a><b>  True\n</b></a>", true}, {"<a><b>1</b></a>", false},
        {"<a><b>yes</b></a>", false},     {"<a><b>truex</b></a>", false},
        {"<a><b></b></a>", false},        {"<a/>", false},
        {"<a b=\"true\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(parse(c.document)->yes("b"), c.expected);
    }
}

}  // namespace
}  // namespace quorvane
