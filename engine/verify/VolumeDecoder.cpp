/*
 * Holds a Blowfish key schedule per drive path and turns the disc in a drive into a DecodedVolume
 * whose files can be read back as plain bytes. The filter driver delivers passwords into a map
 * that a mutex guards. Mount takes its own share of the matching cipher, reads the tag in the
 * session's first sector and, on a compressed disc, the ISO tree as well. OpenFile then puts the
 * decrypting or decompressing reader that the two flags call for on top of a UDF file reader. A
 * password has to be set before Mount, since a mounted volume never looks at the map again.
 */
#include "engine/verify/VolumeDecoder.h"

#include "devices/content/ContentDetector.h"
#include "devices/content/SectorRead.h"
#include "devices/recorder/MMDevice.h"
#include "engine/verify/DecodingFileReaders.h"
#include "filesystems/import/ISOSessionReader.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"

namespace Projects {

namespace {

constexpr std::uint32_t kSectorSize = 2048;

// Upper-cased just as SetVolumePassword does it, so that "d:" and "D:" find the same entry in the
// map.
KString VolumeOf(DrvLib::MMDevice* device)
{
    KString volume = device->GetDeviceInfo().path;
    volume.MakeUpper();
    return volume;
}

}  // namespace

// ---------------------------------------------------------------------------
// DecodedVolume

DecodedVolume::DecodedVolume(DrvLib::MMDevice* device, bool compressed, bool encrypted,
                             std::shared_ptr<const Blowfish> cipher, std::unique_ptr<FileSys::Directory> tree)
    : device_(device), compressed_(compressed), encrypted_(encrypted), cipher_(std::move(cipher)),
      tree_(std::move(tree))
{
    // Mount hands over a tree only for a compressed disc; without one the index stays empty and
    // OpenFile does not consult it.
    if (tree_)
        IndexStreams(*tree_);
}

DecodedVolume::~DecodedVolume() = default;

// Walks the whole tree recursively. The map holds plain pointers into tree_, so they stay valid
// for as long as this object owns the tree.
void DecodedVolume::IndexStreams(const FileSys::Directory& directory)
{
    for (const FileSys::FSObject* child : directory) {
        if (const FileSys::Directory* sub = child->AsDirectory()) {
            IndexStreams(*sub);
        } else if (const FileSys::File* file = child->AsFile()) {
            // Two files that start at one sector cannot both be streams.
            const auto [at, added] = streams_.emplace(file->GetLocation(), file);
            // The entry stays in place as null instead of being erased, so a third file at that
            // sector fails to insert too. Files A and B both at sector 300: A is stored, B turns
            // the entry to null, and OpenFile then refuses sector 300.
            if (!added)
                at->second = nullptr;
        }
    }
}

std::unique_ptr<DiscFileReader> DecodedVolume::OpenFile(const FileSys::File* node) const
{
    using FileSys::UDFLib::UDFFileReader;
    // Mount succeeds without a password, so this is where a missing one shows up, before a reader
    // is built.
    if (encrypted_ && cipher_ == nullptr)
        return nullptr;
    if (!compressed_) {
        // Encryption keeps lengths: the stream is where the node says.
        auto stream = std::make_unique<UDFFileReader>(device_, node);
        if (!encrypted_)
            return std::make_unique<RecordedFileReader>(std::move(stream));
        return std::make_unique<DecryptingFileReader>(std::move(stream), cipher_);
    }
    // Compression changes the length, so the project's node serves only to find the sector; the
    // reader below gets the directory's own node, which has the recorded length.
    const auto found = streams_.find(node->GetLocation());
    if (found == streams_.end() || found->second == nullptr) {
        KLogLevel(LogLevel::Normal, "Verification: no file of the disc's directory starts at sector %u",
                  node->GetLocation());
        return nullptr;
    }
    // A cipher may be present although the disc is not encrypted, because Mount passes on whatever
    // password the drive has. The flag decides, otherwise plain compressed data would be run
    // through the cipher.
    return std::make_unique<DecompressingFileReader>(std::make_unique<UDFFileReader>(device_, found->second),
                                                     encrypted_ ? cipher_ : nullptr, node->GetLocation());
}

// ---------------------------------------------------------------------------
// VolumeDecoder

VolumeDecoder& VolumeDecoder::Instance()
{
    // Never destroyed: a job may use it while the process exits.
    static VolumeDecoder* decoder = new VolumeDecoder(Platform::FilterDriver::System());
    return *decoder;
}

// The driver keeps a pointer to this object from here on, which is why the destructor takes it
// back.
VolumeDecoder::VolumeDecoder(Platform::FilterDriver& driver) : driver_(driver) { driver_.SetReceiver(this); }

VolumeDecoder::~VolumeDecoder() { driver_.SetReceiver(nullptr); }

void VolumeDecoder::SetVolumePassword(const KString& volume, const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0) {
        ClearVolumePassword(volume);
        return;
    }
    // The key schedule only: the password's bytes stay the caller's.
    auto cipher = std::make_shared<const Blowfish>(bytes, length);
    KString key = volume;
    key.MakeUpper();
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier password for the drive. Volumes already mounted keep the old cipher
    // through their shared_ptr.
    keys_[key] = std::move(cipher);
}

void VolumeDecoder::ClearVolumePassword(const KString& volume)
{
    KString key = volume;
    key.MakeUpper();
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.erase(key);
}

bool VolumeDecoder::HasPassword(const KString& volume)
{
    KString key = volume;
    key.MakeUpper();
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.count(key) != 0;
}

std::unique_ptr<DecodedVolume> VolumeDecoder::Mount(DrvLib::MMDevice* device)
{
    const KString volume = VolumeOf(device);
    std::shared_ptr<const Blowfish> cipher;
    {
        // The lock covers only the copy of the pointer, not the disc access below, so a slow drive
        // does not hold up password calls.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = keys_.find(volume);
        if (found != keys_.end())
            cipher = found->second;
    }
    try {
        FileSys::ISOLib::ISOSessionReader session(device, -1);
        std::uint8_t sector[kSectorSize];
        bool compressed = false;
        bool encrypted = false;
        if (!DrvLib::ReadDataSectors(*device, session.GetSessionStart(), 1, sector)) {
            KLogLevel(LogLevel::Normal, "Verification: the first sector of the last session of %s cannot be read",
                      volume.ToUtf8().c_str());
            return nullptr;
        }
        DrvLib::ParseSectorZeroTag(sector, &compressed, &encrypted);
        std::unique_ptr<FileSys::Directory> tree;
        // Only compressed files need the directory's lengths; in the other cases OpenFile reads by
        // the project's node, and no tree is loaded.
        if (compressed) {
            tree = session.ReadISOTree();
            if (!tree) {
                KLogLevel(LogLevel::Normal, "Verification: the compressed disc in %s has no ISO 9660 directory",
                          volume.ToUtf8().c_str());
                return nullptr;
            }
        }
        return std::make_unique<DecodedVolume>(device, compressed, encrypted, std::move(cipher), std::move(tree));
    } catch (const KException& e) {
        KLogLevel(LogLevel::Normal, "Verification: the last session of %s cannot be read (%d)", volume.ToUtf8().c_str(),
                  e.GetCode());
        return nullptr;
    }
}

}  // namespace Projects
