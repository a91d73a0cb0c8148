// INetworkTrackTags: the track tags that the host fetched from the CD
// database (the session's network tags), as the audio grabbing job reads
// them for the file it tags.
#pragma once

#include "foundation/KString.h"

namespace Projects {

// The network tags of the session, by the handle the host fetched.
class INetworkTrackTags {
public:
    // 0 with the text of the type for track, or a non-zero code.
    virtual int GetNetworkTrackTagString(int handle, int track, int type, KString* text) = 0;
    virtual int CloseNetworkTagsHandle(int handle) = 0;

protected:
    ~INetworkTrackTags() = default;
};

}  // namespace Projects
