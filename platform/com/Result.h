#pragma once
// 32-bit result codes answered by every method that crosses a plug-in boundary.
// Negative values are failures, 0 and positive values successes.

#include <cstdint>
#include <string>

namespace tornel::com {

using HRESULT = std::int32_t;

constexpr HRESULT MakeFailure(std::uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeFailure(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeFailure(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeFailure(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeFailure(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeFailure(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeFailure(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeFailure(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeFailure(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeFailure(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeFailure(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeFailure(0x80040154u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeFailure(0x8004F001u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeFailure(0x800401F9u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeFailure(0x80040201u);

// The streamer family's own codes.
inline constexpr HRESULT E_STREAMER_BUFFER = -10; // caller's buffer absent or too small; size stored
inline constexpr HRESULT E_STREAMER_FORMAT = -11; // format not produced/accepted, or unknown property

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// The user-readable text of a result, as raised by the creation paths.
std::string ResultText(HRESULT hr);

} // namespace tornel::com
