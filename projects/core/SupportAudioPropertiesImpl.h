// SupportAudioPropertiesImpl: the CD-Text character setting of the projects
// that write audio tracks (audio, mixed mode); each of them takes the track
// and disc properties itself.
#pragma once

#include "projects/core/SideInterfaces.h"

namespace Projects {

class SupportAudioPropertiesImpl : public ISupportAudioProperties {
public:
    int SetWriteCDTextInUnicode(bool unicode) override
    {
        cdTextUnicode_ = unicode;
        return 0;
    }
    int GetWriteCDTextInUnicode(bool& unicode) override
    {
        unicode = cdTextUnicode_;
        return 0;
    }

protected:
    bool cdTextUnicode_ = false;  // CD-Text asked for in double-byte characters
};

}  // namespace Projects
