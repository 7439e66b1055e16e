#pragma once
// The error the song database raises: its message is the text the user reads.

#include <stdexcept>
#include <string>

namespace tornel::library {

class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace tornel::library
