#pragma once
// Implementation helper for component objects: reference counting, QueryInterface over the
// listed interfaces (and the interfaces they derive from, named by a `Base` alias), and the
// module's live-object count that DllCanUnloadNow answers from.

#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"

namespace tornel::com {

// Live objects and server locks of this module (each plug-in has its own, as the helper is
// compiled into it with hidden visibility).
inline std::atomic<long> g_moduleLocks{0};

namespace detail {
template <class I>
bool Offers(const GUID& iid)
{
    if (iid == I::IID) return true;
    if constexpr (requires { typename I::Base; })
        return Offers<typename I::Base>(iid);
    else
        return false;
}
} // namespace detail

template <class... Interfaces>
class TComObject : public Interfaces...
{
public:
    TComObject() { ++g_moduleLocks; }
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;
    virtual ~TComObject() { --g_moduleLocks; }

    HRESULT QueryInterface(const GUID& iid, void** object) noexcept override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::IID) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (void)(... || TryInterface<Interfaces>(iid, object));
        }
        if (!*object) return QueryExtra(iid, object);
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() noexcept override { return ++m_refs; }
    std::uint32_t Release() noexcept override
    {
        const std::uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Hook for interfaces not in the list (answers E_NOINTERFACE unless overridden; must AddRef
    // what it hands out itself).
    virtual HRESULT QueryExtra(const GUID&, void**) noexcept { return E_NOINTERFACE; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <class I>
    bool TryInterface(const GUID& iid, void** object)
    {
        if (!detail::Offers<I>(iid)) return false;
        *object = static_cast<I*>(this);
        return true;
    }

    std::atomic<std::uint32_t> m_refs{0};
};

// Creates an object and hands out a counted reference to it.
template <class T, class... Args>
TComPtr<T> MakeComObject(Args&&... args)
{
    return TComPtr<T>(new T(std::forward<Args>(args)...));
}

// Creates an object and answers the interface iid of it (class factory form).
template <class T>
HRESULT CreateComObject(const GUID& iid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
        TComPtr<T> instance = MakeComObject<T>();
        return instance->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace tornel::com
