#pragma once
// The music library as the controllers see it (browsing without a mouse): the stick moves
// through the songs, or through the query's conditions in query mode; two buttons send the
// current song to a playlist, or step in the query. The media-library object offers it under
// the name "Media"; without one the controllers' library inputs do nothing.

#include "platform/com/Unknown.h"

namespace tornel::foundation {

struct ILibraryBrowser : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3F0B6A52-7C1E-4D8B-9A65-2E4C8D1B7F30}");
    virtual void Prev() = 0;
    virtual void Next() = 0;
    virtual void ToPlayList1() = 0;
    virtual void ToPlayList2() = 0;
    virtual void SetQueryMode(bool on) = 0;

protected:
    ~ILibraryBrowser() = default;
};

} // namespace tornel::foundation
