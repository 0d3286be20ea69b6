#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// The base of every error the program raises; it carries only its message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

} // namespace platform
