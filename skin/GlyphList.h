#pragma once
// The program-wide registry of shared images by name: every glyph control names its image here,
// so controls naming the same image show the same picture and repaint when it is loaded.
// Names are compared exactly. GUI thread only.

#include <map>
#include <memory>
#include <string>

#include "skin/GlyphImage.h"

namespace tornel::skin {

class TGlyphList
{
public:
    TGlyphList() = default;
    TGlyphList(const TGlyphList&) = delete;
    TGlyphList& operator=(const TGlyphList&) = delete;

    // The image called name, or null.
    TGlyphImage* Lookup(const std::string& name) const;
    // The image called name with its count raised; created empty when absent.
    TGlyphImage* Acquire(const std::string& name);
    // Lowers the count; at zero the image is destroyed.
    void Release(const std::string& name);
    // Moves one user from oldName to newName (copying the picture into a new name) and touches
    // the old image so that its users look their names up again.
    void Rename(const std::string& oldName, const std::string& newName);
    std::size_t Count() const { return m_images.size(); }

private:
    std::map<std::string, std::unique_ptr<TGlyphImage>> m_images;
};

// The single registry of the program.
TGlyphList& GlyphList();

} // namespace tornel::skin
