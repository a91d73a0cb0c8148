// The session's table of contents read for the CD database and its network
// tags: the CD database entries a host reads by handle.
#include <optional>

#include "api/session/Quillon.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ResultCode.h"

namespace NewSDK {

namespace {

// The tag types of the getters.
enum TagType : int {
    kCategory = 0,
    kDiscId = 1,
    kArtist = 2,
    kTitle = 3,
    kSubmittedVia = 4,
    kGenre = 5,
    kExtendedInfo = 6,
    kDiscLength = 7,
    kFrameOffset = 8,
    kRevision = 9,
    kYear = 10,
};

// The number of a numeric type (7-10) of the entry, or of its track.
bool NumberTag(const DiscEntry& entry, const TrackEntry* track, int type, int* value)
{
    switch (type) {
    case kDiscLength:
        *value = entry.discLength;
        return true;
    case kFrameOffset:
        *value = track != nullptr ? track->frameOffset : 0;
        return true;
    case kRevision:
        *value = entry.revision;
        return true;
    case kYear:
        *value = entry.year;
        return true;
    default:
        return false;
    }
}

// The text of any type (0-10) of the entry, or of its track.
bool TextTag(const DiscEntry& entry, const TrackEntry* track, int type, KString* text)
{
    switch (type) {
    case kCategory:
        *text = entry.category;
        return true;
    case kDiscId:
        *text = entry.discId;
        return true;
    case kArtist:
        *text = track != nullptr && !track->artist.IsEmpty() ? track->artist : entry.artist;
        return true;
    case kTitle:
        *text = track != nullptr ? track->title : entry.title;
        return true;
    case kSubmittedVia:
        *text = entry.submittedVia;
        return true;
    case kGenre:
        *text = entry.genre;
        return true;
    case kExtendedInfo:
        *text = track != nullptr ? track->extendedInfo : entry.extendedInfo;
        return true;
    default:
        int number = 0;
        if (!NumberTag(entry, track, type, &number))
            return false;
        *text = KString::FromFormat("%d", number);
        return true;
    }
}

}  // namespace

int Quillon::ReadTrackStartAddresses(int device, std::vector<std::uint32_t>* addresses)
{
    return Locked<Reentry::Allowed>([&] {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        if (!recorder->TestUnitReady(kReadyTimeoutMs))
            return static_cast<int>(Result::NoMedium);
        addresses->clear();
        return DrvLib::ReadTOCEntries(*recorder, addresses);
    });
}

int Quillon::AddNetworkTags(const DiscEntry& entry, int* handle)
{
    return Translated([&] {
        const int added = networkTags_.Add(entry);
        if (added < 0)
            return static_cast<int>(Result::GeneralError);
        *handle = added;
        return static_cast<int>(Result::Success);
    });
}

int Quillon::CloseNetworkTagsHandle(int handle)
{
    return networkTags_.Release(handle) ? Result::Success : Result::InvalidHandle;
}

// Runs body on a copy of the entry of a live handle and, for the track
// getters, its track (counted from 1): Result::InvalidHandle (490) for an
// unknown handle, Result::NotAllowed (1) for a track the entry does not have
// or when body finds no such tag, else 0.
template <typename Body>
static int WithNetworkTags(const HandleTable<DiscEntry>& table, int handle, std::optional<int> track, Body&& body)
{
    DiscEntry entry;
    if (!table.Find(handle, &entry))
        return Result::InvalidHandle;
    const TrackEntry* trackEntry = nullptr;
    if (track) {
        if (*track < 1 || static_cast<std::size_t>(*track) > entry.tracks.size())
            return Result::NotAllowed;
        trackEntry = &entry.tracks[static_cast<std::size_t>(*track) - 1];
    }
    return body(entry, trackEntry) ? Result::Success : Result::NotAllowed;
}

int Quillon::GetNetworkDiskTagString(int handle, int type, KString* text)
{
    *text = KString("");
    return Translated([&] {
        return WithNetworkTags(networkTags_, handle, std::nullopt, [&](const DiscEntry& entry, const TrackEntry*) {
            return TextTag(entry, nullptr, type, text);
        });
    });
}

int Quillon::GetNetworkTrackTagString(int handle, int track, int type, KString* text)
{
    *text = KString("");
    return Translated([&] {
        return WithNetworkTags(networkTags_, handle, track, [&](const DiscEntry& entry, const TrackEntry* t) {
            return TextTag(entry, t, type, text);
        });
    });
}

int Quillon::GetNetworkDiskTagInt(int handle, int type, int* value)
{
    *value = 0;
    return Translated([&] {
        return WithNetworkTags(networkTags_, handle, std::nullopt, [&](const DiscEntry& entry, const TrackEntry*) {
            return NumberTag(entry, nullptr, type, value);
        });
    });
}

int Quillon::GetNetworkTrackTagInt(int handle, int track, int type, int* value)
{
    *value = 0;
    return Translated([&] {
        return WithNetworkTags(networkTags_, handle, track, [&](const DiscEntry& entry, const TrackEntry* t) {
            return NumberTag(entry, t, type, value);
        });
    });
}

std::unique_ptr<CDTOCMatchParam> MakeCDTOCMatchParam(Quillon& session, int device)
{
    std::vector<std::uint32_t> addresses;
    if (session.ReadTrackStartAddresses(device, &addresses) != 0)
        return nullptr;
    return ::MakeCDTOCMatchParam(addresses);
}

}  // namespace NewSDK
