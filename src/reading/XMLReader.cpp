#include "reading/XMLReader.h"

#include "core/Failure.h"
#include "reading/Unicode.h"

#include <expat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

namespace quorvane {

namespace {

// Open elements nested deeper than this make the document unreadable. Programs nest a few levels;
// the bound keeps every walk over the tree, its destruction included, shallow whatever the input.
constexpr std::size_t maxDepth = 256;

// Elements and attributes a document may hold. Each costs a few hundred bytes in the tree, so a
// 16 MiB document of nothing but empty elements would otherwise claim most of a gigabyte; real
// programs hold a few tens of thousands.
constexpr std::size_t maxItems = 1000000;

// Integers read from documents stay below this magnitude, so they survive the double round trip.
constexpr double integerLimit = 1e10;

// True when the text holds "<!DOCTYPE" in any letter case. Matching ASCII letters without regard
// to case finds exactly what full Unicode upper-casing would: no other character upper-cases to a
// lone D, O, C, T, Y, P or E.
bool mentionsDoctype(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view keyword = "<!DOCTYPE";
    if (bytes.size() < keyword.size()) return false;
    for (std::size_t at = 0; at + keyword.size() <= bytes.size(); ++at) {
        if (bytes[at] != '<') continue;
        std::size_t i = 1;
        while (i < keyword.size()) {
            std::uint8_t c = bytes[at + i];
            if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
            if (c != static_cast<std::uint8_t>(keyword[i])) break;
            ++i;
        }
        if (i == keyword.size()) return true;
    }
    return false;
}

// The parser's event sink: builds the tree into `reader` and remembers why parsing was stopped.
struct Events {
    XMLReader& reader;
    XML_Parser parser;
    std::exception_ptr error;
    bool doctype = false;
    std::size_t items = 0;

    void stop() { XML_StopParser(parser, XML_FALSE); }
};

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Events& events = *static_cast<Events*>(userData);
    if (events.reader.stack.size() >= maxDepth) {
        events.stop();
        return;
    }
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) ++events.items;
    if (++events.items > maxItems) {
        events.stop();
        return;
    }
    try {
        std::map<std::string, std::string> map;
        for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
            map.emplace(attribute[0], attribute[1]);
        }
        auto node = std::make_shared<XMLNode>(name, std::move(map));
        XMLReader& reader = events.reader;
        if (!reader.stack.empty()) reader.stack.back()->children.push_back(node);
        if (!reader.root) reader.root = node;
        reader.stack.push_back(std::move(node));
    } catch (...) {
        // Exceptions must not cross the C parser; they are rethrown once it has returned.
        events.error = std::current_exception();
        events.stop();
    }
}

void XMLCALL endElement(void* userData, const XML_Char*) {
    Events& events = *static_cast<Events*>(userData);
    if (!events.reader.stack.empty()) events.reader.stack.pop_back();
}

void XMLCALL characterData(void* userData, const XML_Char* chunk, int length) {
    Events& events = *static_cast<Events*>(userData);
    if (events.reader.stack.empty()) return;
    try {
        events.reader.stack.back()->text.append(chunk, static_cast<std::size_t>(length));
    } catch (...) {
        events.error = std::current_exception();
        events.stop();
    }
}

// Documents that escape the text pre-check (UTF-16, other declared encodings) may still carry a
// document type declaration. Stopping at its start means no entity is ever declared, so no
// internal entity can multiply the document's size and no external one is ever looked at.
void XMLCALL startDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Events& events = *static_cast<Events*>(userData);
    events.doctype = true;
    events.stop();
}

// Windows-1252 differs from Latin-1 only in 0x80–0x9F; the five unassigned bytes there are malformed.
constexpr int windows1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178,
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The parser knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; documents written on Windows
// often declare windows-1252, which is taught here. Any other declared encoding is unreadable.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (!equalsIgnoringCase(name, "windows-1252") && !equalsIgnoringCase(name, "cp1252")) return XML_STATUS_ERROR;
    for (int byte = 0; byte < 256; ++byte) info->map[byte] = byte;
    for (int byte = 0x80; byte < 0xA0; ++byte) info->map[byte] = windows1252High[byte - 0x80];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Separator characters (Zs, Zl, Zp), tab, the line breaks U+000A–U+000D and U+0085.
bool isSpaceOrNewline(UChar32 c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The text without leading and trailing white space and line breaks. Malformed bytes are kept.
std::string trimmed(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Element text comes from a document of at most maxDocumentBytes.
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isSpaceOrNewline(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        // Step back over continuation bytes to the start of the last character.
        std::int32_t start = end - 1;
        while (start > begin && end - start < 4 && (bytes[start] & 0xC0) == 0x80) --start;
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || next != end || !isSpaceOrNewline(c)) break;
        end = start;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The "C" locale, so that numbers never depend on the process locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

const XMLNode* XMLNode::child(const std::string& childName) const {
    for (const auto& node : children) {
        if (node->name == childName) return node.get();
    }
    return nullptr;
}

std::string XMLNode::value(const std::string& childName, const std::string& fallback) const {
    const XMLNode* node = child(childName);
    return node != nullptr ? trimmed(node->text) : fallback;
}

double XMLNode::number(const std::string& childName, double fallback) const {
    const XMLNode* node = child(childName);
    if (node == nullptr) return fallback;
    const std::string digits = trimmed(node->text);
    const std::string message = "Invalid " + childName + ".";
    require(!digits.empty() && !isCSpace(digits.front()), message);
    char* end = nullptr;
    const double x = strtod_l(digits.c_str(), &end, cLocale());
    require(end == digits.c_str() + digits.size() && std::isfinite(x), message);
    return x;
}

std::int64_t XMLNode::integer(const std::string& childName, std::int64_t fallback) const {
    const double x = number(childName, static_cast<double>(fallback));
    require(std::round(x) == x && std::fabs(x) < integerLimit, "Invalid " + childName + ".");
    return static_cast<std::int64_t>(x);
}

bool XMLNode::yes(const std::string& childName) const {
    std::string answer = value(childName);
    // No character outside ASCII lower-cases to t, r, u or e, so ASCII lower-casing decides this
    // as full Unicode lower-casing would.
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return answer == "true";
}

void XMLReader::requireSize(std::uint64_t bytes) { require(bytes <= maxDocumentBytes, "XML is too large."); }

std::shared_ptr<XMLNode> XMLReader::read(std::span<const std::uint8_t> data) {
    requireSize(data.size());
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    require(!(unicode::isUTF8(text) && mentionsDoctype(data)), "XML DTD is not supported.");

    XMLReader reader;
    // Without namespace processing a prefixed name keeps its prefix. No external entity handler
    // is installed, so external entities are never loaded.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::bad_alloc();
    Events events{reader, parser.get(), nullptr};
    XML_SetUserData(parser.get(), &events);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
    XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, nullptr);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status =
        XML_Parse(parser.get(), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), XML_TRUE);
    if (events.error) std::rethrow_exception(events.error);
    require(!events.doctype, "XML DTD is not supported.");
    require(status == XML_STATUS_OK && reader.root != nullptr, "Cannot read XML.");
    return reader.root;
}

}  // namespace quorvane
