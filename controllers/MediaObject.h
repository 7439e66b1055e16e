#pragma once
// The media library as the controllers see it: the stick browses, two buttons send the current
// song to a playlist. The media-library object offers it under the name "Media"; without one the
// controller's library inputs do nothing.

#include "platform/com/Unknown.h"

namespace tornel::controllers {

struct IMediaObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3F0B6A52-7C1E-4D8B-9A65-2E4C8D1B7F30}");
    virtual void Prev() = 0;
    virtual void Next() = 0;
    virtual void ToPlayList1() = 0;
    virtual void ToPlayList2() = 0;
    virtual void SetQueryMode(bool on) = 0;

protected:
    ~IMediaObject() = default;
};

} // namespace tornel::controllers
