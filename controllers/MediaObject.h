#pragma once
// The media library as the controllers see it: the library's browsing interface (the media-library
// object offers it under the name "Media").

#include "foundation/LibraryBrowser.h"

namespace tornel::controllers {

using IMediaObject = foundation::ILibraryBrowser;

} // namespace tornel::controllers
