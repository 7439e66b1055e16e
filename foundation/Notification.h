#pragma once
// A multicast list of callbacks (object, method) that all take (sender, argument). Units are
// removed by emptying their slot, so indexes stay valid and a callback may remove itself or
// others while the list fires.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tornel::foundation {

// A callback: a function with its object; two callbacks are the same when both match.
struct TNotifyCallback
{
    using TCode = void (*)(void* object, void* sender, std::int32_t argument);
    TCode code = nullptr;
    void* object = nullptr;

    explicit operator bool() const { return code != nullptr; }
    friend bool operator==(const TNotifyCallback&, const TNotifyCallback&) = default;

    // The callback calling object->*Method(sender, argument).
    template <auto Method, class T> static TNotifyCallback Of(T* object)
    {
        return {[](void* self, void* sender, std::int32_t argument) {
                    (static_cast<T*>(self)->*Method)(sender, argument);
                },
                object};
    }
};

struct TNotifyUnit
{
    TNotifyCallback callback;
    std::string tag;
};

class TNotification
{
public:
    explicit TNotification(void* sender) : m_sender(sender) {}
    TNotification(const TNotification&) = delete;
    TNotification& operator=(const TNotification&) = delete;
    ~TNotification() { *m_alive = false; }

    // Appends a unit; answers its index.
    std::size_t Add(const TNotifyCallback& callback, const std::string& tag = {});
    // Empties the slot of the first unit with the same function and object.
    void Remove(const TNotifyCallback& callback);
    // Calls every unit present when the call starts, in order (nothing while disabled).
    void Fire(std::int32_t argument);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // Units present (empty slots excluded).
    std::size_t Count() const;

private:
    void* m_sender;
    std::vector<std::unique_ptr<TNotifyUnit>> m_units; // a slot may be empty
    bool m_enabled = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tornel::foundation
