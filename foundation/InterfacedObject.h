#pragma once
// The counted base of every interfaced class of Tornel, and TInterfaced, which joins such a base
// to the interfaces a class implements.
//
// Counting: the count is 1 while the constructor runs, so that references handed out inside a
// constructor cannot free the half-built object; NewObject lowers it once construction is
// complete. Before destruction it is raised again, so releases made by the destructor cannot
// free the object a second time. Objects made with NewObject live by counted references.

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace tornel::foundation {

using com::GUID;
using com::HRESULT;
using com::IUnknown;
using com::TComPtr;

class TInterfacedObject
{
public:
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;
    virtual ~TInterfacedObject() { m_refCount.store(0); }

    // The operations behind IUnknown, in its slot order; TInterfaced routes IUnknown to them.
    virtual HRESULT ObjQueryInterface(const GUID& iid, void** object) noexcept;
    virtual std::int32_t ObjAddRef() noexcept;
    virtual std::int32_t ObjRelease() noexcept;

    std::int32_t RefCount() const { return m_refCount.load(); }

    // Lowers the count held during construction; NewObject calls it.
    void AfterConstruction() noexcept { m_refCount.fetch_sub(1); }

protected:
    TInterfacedObject() = default;

    // The class's own interface table: a pointer to the interface iid of this object, or null.
    virtual void* GetInterface(const GUID& iid) noexcept { return nullptr; }
    // Frees the object when the last reference goes.
    virtual void FreeInstance() noexcept;

private:
    std::atomic<std::int32_t> m_refCount{1};
};

namespace detail {
template <class I> bool OffersInterface(const GUID& iid)
{
    if (iid == I::IID) return true;
    if constexpr (requires { typename I::Base; })
        return OffersInterface<typename I::Base>(iid);
    else
        return false;
}
} // namespace detail

// TBase (TInterfacedObject or a class derived from it) plus the interfaces listed. The interface
// table answers the listed interfaces (and those they derive from), then whatever TBase answers.
// A class may derive from a TInterfaced and add interfaces by another TInterfaced on top.
template <class TBase, class... Interfaces> class TInterfaced : public TBase, public Interfaces...
{
public:
    using TBase::TBase;

    HRESULT QueryInterface(const GUID& iid, void** object) noexcept override
    {
        return this->ObjQueryInterface(iid, object);
    }
    std::uint32_t AddRef() noexcept override { return static_cast<std::uint32_t>(this->ObjAddRef()); }
    std::uint32_t Release() noexcept override { return static_cast<std::uint32_t>(this->ObjRelease()); }

    // The object's identity as the base interface: what QueryInterface answers for IUnknown.
    IUnknown* AsUnknown() noexcept { return static_cast<IUnknown*>(GetInterface(IUnknown::IID)); }

protected:
    void* GetInterface(const GUID& iid) noexcept override
    {
        void* result = nullptr;
        (void)(... || TryInterface<Interfaces>(iid, result));
        if (!result) result = TBase::GetInterface(iid);
        if (!result && iid == IUnknown::IID) result = static_cast<IUnknown*>(static_cast<First*>(this));
        return result;
    }

private:
    template <class... L> struct FirstOf;
    template <class H, class... L> struct FirstOf<H, L...>
    {
        using Type = H;
    };
    using First = typename FirstOf<Interfaces...>::Type;

    template <class I> bool TryInterface(const GUID& iid, void*& result) noexcept
    {
        if (!detail::OffersInterface<I>(iid)) return false;
        result = static_cast<I*>(this);
        return true;
    }
};

// Creates an interfaced object and hands out the first counted reference to it.
template <class T, class... Args> TComPtr<T> NewObject(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    object->AfterConstruction();
    return TComPtr<T>(object);
}

// Asks an object for interface I; empty when it has none.
template <class I> TComPtr<I> QueryAs(IUnknown* object)
{
    TComPtr<I> result;
    if (object) object->QueryInterface(I::IID, result.PutVoid());
    return result;
}

} // namespace tornel::foundation
