#pragma once
// A failure while loading a skin, carrying the loader's message.

#include <stdexcept>
#include <string>

namespace tornel::skin {

class ESkinError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace tornel::skin
