#pragma once
// A pool of reusable objects (the players' streaming buffers): a free list and an in-use list,
// both thread-safe. Objects are taken and returned, never destroyed while in use except by
// ClearAll.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tornel::engine {

class TPoolObject
{
public:
    virtual ~TPoolObject() = default;
};

class TObjectPool
{
public:
    using TFactory = std::function<std::unique_ptr<TPoolObject>()>;
    explicit TObjectPool(TFactory factory) : m_factory(std::move(factory)) {}
    virtual ~TObjectPool() { ClearAll(); }
    TObjectPool(const TObjectPool&) = delete;
    TObjectPool& operator=(const TObjectPool&) = delete;

    // The most recently returned free object, or a new one.
    TPoolObject* TakeObject();
    // Back to the free list; none, or an object the pool does not hold in use, is ignored.
    void ReturnObject(TPoolObject* object);
    // Destroys free objects from the end of the free list until at most keep remain.
    void TrimFree(std::size_t keep);
    // TrimFree(0), then destroys every object in use.
    void ClearAll();

    std::size_t FreeCount() const;
    std::size_t InUseCount() const;

private:
    TFactory m_factory;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TPoolObject>> m_free;
    std::vector<std::unique_ptr<TPoolObject>> m_inUse;
};

// A pool that makes objects of one class.
template <class T>
class TDefinedObjectPool : public TObjectPool
{
public:
    TDefinedObjectPool() : TObjectPool([] { return std::unique_ptr<TPoolObject>(new T()); }) {}
    T* Take() { return static_cast<T*>(TakeObject()); }
};

} // namespace tornel::engine
