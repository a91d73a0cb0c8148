// CompressEncryptItem: the burn item of one file of an ISO 9660 project that
// compresses or encrypts its file data. Its reader records where the file
// starts on the disc (the node's location), then reads the source through
// the compressing and/or encrypting readers, which store the size they
// delivered in the node's SizeOnDiscAttr.
//
// A compressed file's size on disc is known only once it has been written,
// so the item answers kUnknownSectorCount and occupies what its reader
// delivers; an encrypted file keeps its length and its sector count.
#pragma once

#include <cstdint>

#include "filesystems/image/IBurnItem.h"
#include "foundation/KString.h"

class CallBacks;

namespace FileSys {
class File;
}

namespace Projects {

class CompressEncryptItem : public IBurnItem {
public:
    // password: the project's, not copied; read when a reader is made.
    CompressEncryptItem(FileSys::File* node, bool compress, std::int32_t level, bool encrypt, const KString* password,
                        CallBacks* sink)
        : node_(node), compress_(compress), level_(level), encrypt_(encrypt), password_(password), sink_(sink)
    {
    }

    // KException Result::EmptyPassword (29) when encrypting with an empty
    // password.
    IReader* CreateReader(std::int32_t startAddress) override;
    // KException Result::EmptyPassword (29) "Empty passwords are not allowed."
    // for a password that gives no key; the key made on the way is wiped.
    static void CheckPassword(const KString& password);
    std::uint32_t GetSectorCount() override;
    KString GetName() override;

private:
    FileSys::File* node_;  // not owned
    bool compress_;
    std::int32_t level_;
    bool encrypt_;
    const KString* password_;
    CallBacks* sink_;
};

}  // namespace Projects
