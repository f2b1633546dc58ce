#pragma once

#include "core/Bytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// One element of a parsed XML document: its name, attributes, its own character data (untrimmed,
// every chunk seen while it was the innermost open element) and its child elements in order.
class XMLNode {
public:
    explicit XMLNode(std::string elementName, std::map<std::string, std::string> elementAttributes = {})
        : name(std::move(elementName)), attributes(std::move(elementAttributes)) {}

    // The first direct child with exactly this name, or nullptr.
    const XMLNode* child(const std::string& childName) const;
    // The trimmed text of child(name), or `fallback` unchanged when there is no such child.
    std::string value(const std::string& childName, const std::string& fallback = "") const;
    // The child's trimmed text as a finite double (C-locale rules, whole text consumed), or
    // `fallback` without such a child. Throws Failure("Invalid {name}.").
    double number(const std::string& childName, double fallback = 0.0) const;
    // number() that must be whole and below 1e10 in magnitude. Throws Failure("Invalid {name}.").
    std::int64_t integer(const std::string& childName, std::int64_t fallback = 0) const;
    // True exactly when the child's trimmed, lower-cased text is "true".
    bool yes(const std::string& childName) const;

    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<std::shared_ptr<XMLNode>> children;
};

// Builds an element tree from a whole XML document.
class XMLReader {
public:
    // The document element of `data`. Throws Failure("XML is too large.") above 16 MiB,
    // Failure("XML DTD is not supported.") for a document type declaration and
    // Failure("Cannot read XML.") for malformed input, a document without elements or one of more
    // elements and attributes than a tree is built for.
    static std::shared_ptr<XMLNode> read(std::span<const std::uint8_t> data);

    // Documents above this size (16 MiB) are refused before anything else looks at them.
    static constexpr std::uint64_t maxDocumentBytes = 0x1000000;
    // Throws Failure("XML is too large.") for a document of `bytes` bytes that is refused, so that
    // a file's size can decide before it is read.
    static void requireSize(std::uint64_t bytes);

    // Open elements at the current parse position, outermost first.
    std::vector<std::shared_ptr<XMLNode>> stack;
    // The document element, once it has started.
    std::shared_ptr<XMLNode> root;
};

}  // namespace quorvane
