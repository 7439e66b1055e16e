#pragma once
// A counted reference to an interface: AddRef on copy, Release on destruction.

#include <utility>

#include "platform/com/Unknown.h"

namespace tornel::com {

template <class T>
class TComPtr
{
public:
    TComPtr() = default;
    TComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit TComPtr(T* p) : m_p(p)
    {
        if (m_p) m_p->AddRef();
    }
    TComPtr(const TComPtr& other) : TComPtr(other.m_p) {}
    TComPtr(TComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TComPtr(const TComPtr<U>& other) : TComPtr(static_cast<T*>(other.Get()))
    {
    }
    ~TComPtr() { Reset(); }

    TComPtr& operator=(const TComPtr& other)
    {
        TComPtr(other).Swap(*this);
        return *this;
    }
    TComPtr& operator=(TComPtr&& other) noexcept
    {
        TComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    TComPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Adopts a reference the caller already owns (an out parameter filled by a callee).
    static TComPtr Attach(T* p)
    {
        TComPtr result;
        result.m_p = p;
        return result;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    void Swap(TComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out parameters: releases what is held and hands out the slot.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // QueryInterface for another interface; empty when not supported.
    template <class U>
    TComPtr<U> As() const
    {
        TComPtr<U> result;
        if (m_p) m_p->QueryInterface(U::IID, result.PutVoid());
        return result;
    }

    friend bool operator==(const TComPtr& a, const TComPtr& b) { return a.m_p == b.m_p; }
    friend bool operator==(const TComPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace tornel::com
