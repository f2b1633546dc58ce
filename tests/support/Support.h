#pragma once

#include "core/Failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quorvane::test {

// Runs `call` and checks that it throws Failure with exactly `message`.
template <typename Call>
::testing::AssertionResult throwsFailure(Call&& call, const std::string& message) {
    try {
        call();
    } catch (const Failure& failure) {
        if (failure.message == message) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "threw Failure \"" << failure.message << "\", expected \"" << message << "\"";
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure()
               << "threw another error \"" << error.what() << "\", expected Failure \"" << message << "\"";
    }
    return ::testing::AssertionFailure() << "did not throw, expected Failure \"" << message << "\"";
}

// The path of an entry of the shared corpus, or none when the corpus is not beside this clone.
std::optional<std::filesystem::path> corpus(const std::string& relative);

// A fresh folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes text or bytes to a file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& contents);

// Every entry below `folder` (hidden ones included) by its relative path: a file's bytes, "<folder>"
// for a folder or "-> target" for a link. Two equal snapshots mean two byte-for-byte equal trees:
// nothing was added, removed or changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// The names of the entries directly in `folder`, hidden ones included.
std::set<std::string> entryNames(const std::filesystem::path& folder);

}  // namespace quorvane::test

// Checks that the statement throws Failure with exactly the message.
#define EXPECT_FAILURE(statement, message) \
    EXPECT_TRUE(::quorvane::test::throwsFailure([&] { (void)(statement); }, message))

// Skips the test with a clear message when the shared corpus entry is absent.
#define REQUIRE_CORPUS(variable, relative)                                                             \
    const auto variable##Found = ::quorvane::test::corpus(relative);                                   \
    if (!variable##Found) GTEST_SKIP() << "shared corpus not found beside this clone: " << (relative); \
    const std::filesystem::path& variable = *variable##Found  // NOLINT(bugprone-macro-parentheses): declares it
