#pragma once
// An object that takes what the user drops on a window linked to it (a View whose ID names the
// object): a deck takes a song dragged from the library's grid onto its window. GUI thread only.

#include "platform/com/Unknown.h"

namespace tornel::foundation {

struct IDropTarget : com::IUnknown
{
    TORNEL_INTERFACE_ID("{D41B6E2A-8C57-4F93-A1E0-5B7C3F92D864}");
    // Whether what is dragged can be dropped here; dragged is the record a drag from the
    // library carries, null for anything else.
    virtual bool CanDrop(com::IUnknown* dragged) = 0;
    virtual void Drop(com::IUnknown* dragged) = 0;

protected:
    ~IDropTarget() = default;
};

} // namespace tornel::foundation
