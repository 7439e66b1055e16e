#pragma once
// Raised for a string identifier that is not registered or not defined, and for an index out of
// range; the message is the identifier, or "Index " and the number.

#include <stdexcept>
#include <string>

namespace tornel::skin {

class EStringNotFound : public std::runtime_error
{
public:
    explicit EStringNotFound(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tornel::skin
