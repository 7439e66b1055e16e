#pragma once
// The error the song database raises: its message is the text the user reads, and its fault
// says what kind of trouble it is, so that a caller can wait for a lock, stop on a full disk,
// or tell the user the reason in their language.

#include <stdexcept>
#include <string>

namespace tornel::library {

enum class TDatabaseFault
{
    Other,
    Damaged,  // not a database, or pages that do not read
    Busy,     // another program holds a lock on the file
    DiskFull, // no room left on the disk that holds the file
    ReadOnly, // the file or its folder cannot be written
    Newer,    // written by a newer version of the program
};

class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const std::string& message, TDatabaseFault fault = TDatabaseFault::Other)
        : std::runtime_error(message), m_fault(fault)
    {
    }
    TDatabaseFault Fault() const { return m_fault; }

private:
    TDatabaseFault m_fault;
};

// The reason a database error gives, in the user's language, naming the file at path; an error
// of no known kind gives its own message.
std::string DatabaseFaultText(const EDatabaseError& error, const std::string& path);
// The same in a few words, for a line of the window (the message names the file).
std::string DatabaseFaultShortText(const EDatabaseError& error);

} // namespace tornel::library
