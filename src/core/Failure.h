#pragma once

#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace quorvane {

// The one error type of the system: `message` is the complete sentence shown to the user.
struct Failure : std::exception {
    std::string message;

    explicit Failure(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// The user's text of an error, always a plain sentence: a Failure's whole message (a NUL byte in a
// name does not cut it short, as what() would); for a platform error about a file "Cannot read
// “{file name}”: {description}." (create, write, remove, move or copy for those steps); for any
// other platform error its description; "Not enough memory." when memory or threads ran out
// (outOfResources).
std::string messageOf(const std::exception& error);

// True when `error` says that memory or threads ran out (std::bad_alloc, a length beyond any
// memory, or a system error without a file saying "Resource temporarily unavailable" or "Cannot
// allocate memory", as a thread that cannot be started does): the machine's state, not the
// input's.
bool outOfResources(const std::exception& error);

// The platform's description of `code` as the end of a sentence, with no full stop:
// "Permission denied"; "The drive was disconnected" for the errors a drive that was pulled out
// gives through its driver ("Transport endpoint is not connected", "Software caused connection
// abort", "No such device").
std::string describe(const std::error_code& code);
// The platform's description of `error` likewise; "Not a regular file" where a reader refused a
// FIFO or a device.
std::string describe(const std::system_error& error);

// Throws Failure(message) unless the condition holds.
inline void require(bool condition, const char* message) {
    if (!condition) throw Failure(message);
}
inline void require(bool condition, const std::string& message) {
    if (!condition) throw Failure(message);
}

}  // namespace quorvane
