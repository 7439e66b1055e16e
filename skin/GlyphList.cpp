/*
 * Keeps each shared image in a map keyed by name and owned by a unique_ptr, with a reference count
 * held on the image. Acquire creates an entry on demand and increments the count; Release
 * decrements it and erases the entry at zero. Rename is built from the two, acquiring the new name
 * before releasing the old one. Lookup never changes a count.
 */
#include "skin/GlyphList.h"

namespace tornel::skin {

TGlyphImage* TGlyphList::Lookup(const std::string& name) const
{
    auto it = m_images.find(name);
    return it == m_images.end() ? nullptr : it->second.get();
}

TGlyphImage* TGlyphList::Acquire(const std::string& name)
{
    // operator[] inserts an empty pointer when the name is absent; it is filled at once, so stored
    // entries are never null.
    auto& slot = m_images[name];
    if (!slot) slot = std::make_unique<TGlyphImage>();
    ++slot->RefCount();
    return slot.get();
}

void TGlyphList::Release(const std::string& name)
{
    auto it = m_images.find(name);
    if (it == m_images.end()) return;
    // Counting down to zero or below erases the entry.
    if (--it->second->RefCount() <= 0) {
        // Unlink before destroying: a callback fired by the destruction must not find it.
        auto image = std::move(it->second);
        m_images.erase(it);
    }
}

void TGlyphList::Rename(const std::string& oldName, const std::string& newName)
{
    if (oldName == newName) return;
    // An empty new name only releases the old one.
    if (!newName.empty()) {
        // Checked before Acquire, because Acquire creates the entry; only a freshly created image
        // receives the copy, so an image that already exists keeps its own picture.
        const bool existed = Lookup(newName) != nullptr;
        TGlyphImage* target = Acquire(newName);
        if (!existed) {
            if (TGlyphImage* source = Lookup(oldName)) target->Assign(source->Image());
        }
    }
    // Touch comes before Release, while the old image still exists even if this was its last user.
    if (TGlyphImage* old = Lookup(oldName)) old->Touch();
    Release(oldName);
}

TGlyphList& GlyphList()
{
    static TGlyphList list;
    return list;
}

} // namespace tornel::skin
