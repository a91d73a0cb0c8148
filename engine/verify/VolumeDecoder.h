// VolumeDecoder: the library's own decoding reader behind the disc-access
// filter driver (platform/FilterDriver.h). The driver's control request
// hands it a volume's password; verification then reads the files of a
// compressed or encrypted disc back through it as plain data.
//
// Mounting a volume looks at its disc as the driver would: the tag in the
// first sector of the last session tells whether its files are compressed
// and/or encrypted; for compressed files the session's ISO 9660 directory
// tells the length recorded for the stream that starts at each file's first
// sector (an encrypted file keeps its length).
//
// Secrets: of a password only the Blowfish key schedule is kept, per volume,
// in memory; it is wiped when the volume's password is cleared and the last
// mount that took it is gone. Neither is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "engine/items/Blowfish.h"
#include "engine/verify/DiscFileReader.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"
#include "platform/FilterDriver.h"

namespace DrvLib {
class MMDevice;
}

namespace Projects {

// One disc as the decoder sees it, for one verification.
class DecodedVolume {
public:
    DecodedVolume(DrvLib::MMDevice* device, bool compressed, bool encrypted, std::shared_ptr<const Blowfish> cipher,
                  std::unique_ptr<FileSys::Directory> tree);
    ~DecodedVolume();

    bool IsCompressed() const { return compressed_; }
    bool IsEncrypted() const { return encrypted_; }

    // The plain bytes of a file that was written to this disc (node: its node
    // in the project, which knows its first sector and its size before
    // compression). Null when they cannot be had: an encrypted disc without
    // its password, or a compressed file the directory does not record.
    std::unique_ptr<DiscFileReader> OpenFile(const FileSys::File* node) const;

private:
    void IndexStreams(const FileSys::Directory& directory);

    DrvLib::MMDevice* device_;
    bool compressed_;
    bool encrypted_;
    std::shared_ptr<const Blowfish> cipher_;
    std::unique_ptr<FileSys::Directory> tree_;
    // First sector -> the recorded file there; null where two files start.
    std::map<std::uint32_t, const FileSys::File*> streams_;
};

class VolumeDecoder : public Platform::VolumePasswordReceiver {
public:
    // The decoder of the process, receiving the passwords of the process's
    // filter driver from its first use on.
    static VolumeDecoder& Instance();

    // Receives the driver's passwords until destroyed.
    explicit VolumeDecoder(Platform::FilterDriver& driver);
    ~VolumeDecoder() override;
    VolumeDecoder(const VolumeDecoder&) = delete;
    VolumeDecoder& operator=(const VolumeDecoder&) = delete;

    void SetVolumePassword(const KString& volume, const std::uint8_t* bytes, std::size_t length) override;
    void ClearVolumePassword(const KString& volume) override;
    bool HasPassword(const KString& volume);

    // The disc in device, whose volume is its drive path ("D:"); null (with
    // a log line) when its last session cannot be read.
    std::unique_ptr<DecodedVolume> Mount(DrvLib::MMDevice* device);

private:
    Platform::FilterDriver& driver_;
    std::mutex mutex_;
    std::map<KString, std::shared_ptr<const Blowfish>> keys_;
};

}  // namespace Projects
