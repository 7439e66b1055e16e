#pragma once
// Creation of component objects by class identifier. The class's library is found in the
// machine store (Software\Classes\CLSID\{id}\InprocServer32, default value), loaded once and
// asked for its class factory through DllGetClassObject.

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/com/ComPtr.h"

namespace tornel::com {

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept;
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) noexcept;

// The registered library path of a class; none when the class is not registered.
std::optional<std::string> ClassLibraryPath(const CLSID& clsid);

// Raised by the creation helpers inside the executable; carries the result and its text.
class EComError : public std::runtime_error
{
public:
    EComError(HRESULT result, const std::string& message) : std::runtime_error(message), m_result(result) {}
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// Raises EComError with the result's text when hr is a failure.
void Check(HRESULT hr);

// Creates the class and answers interface I of it; raises EComError on failure.
template <class I>
TComPtr<I> CreateInstance(const CLSID& clsid)
{
    TComPtr<I> result;
    Check(CoCreateInstance(clsid, nullptr, I::IID, result.PutVoid()));
    return result;
}

// Asks an object for interface I; raises EComError (E_NOINTERFACE) when it has none.
template <class I, class T>
TComPtr<I> Query(const TComPtr<T>& object)
{
    TComPtr<I> result;
    Check(object ? object->QueryInterface(I::IID, result.PutVoid()) : E_POINTER);
    return result;
}

} // namespace tornel::com
