#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quorvane {

// The one error type of the system: `message` is the complete sentence shown to the user.
struct Failure : std::exception {
    std::string message;

    explicit Failure(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// The user's text of an error: a Failure's whole message (a NUL byte in a name does not cut it
// short, as what() would), otherwise the platform's description.
inline std::string messageOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->message;
    return error.what();
}

// Throws Failure(message) unless the condition holds.
inline void require(bool condition, const char* message) {
    if (!condition) throw Failure(message);
}
inline void require(bool condition, const std::string& message) {
    if (!condition) throw Failure(message);
}

}  // namespace quorvane
