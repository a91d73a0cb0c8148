// The seven functions of the player library over a table of plays. Handles
// count from 1 and are never reused within the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PcmSource.h"
#include "Play.h"
#include "QlnPlayer.h"
#include "StopCheck.h"

namespace {

using QlnPlayer::Play;

// The mutex guards both the map and the counter; it is held for lookups and changes only, not
// while a play is waited for.
struct PlayTable {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Play>> plays;
    int next = 1;
};

PlayTable& Table()
{
    static PlayTable* table = new PlayTable;  // never destroyed: plays may end during exit
    return *table;
}

// Returns a copy of the shared pointer, so the play outlives a FreePlayHandle that another thread
// makes after the lock is released. Null for an unknown handle.
std::shared_ptr<Play> Find(int handle)
{
    PlayTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.plays.find(handle);
    return found != table.plays.end() ? found->second : nullptr;
}

// Copies bytes rather than writing through a cast pointer, so the caller's block needs no
// alignment.
template <typename T>
void Put(unsigned char* block, std::size_t offset, T value)
{
    std::memcpy(block + offset, &value, sizeof value);  // x86-64: little-endian
}

}  // namespace

extern "C" {

int PlayMp3(const char* path, void* context, int* handle, QlnPlayCallback callback, int flag)
{
    if (path == nullptr || handle == nullptr || (flag == 0 && callback == nullptr) ||
        !QlnPlayer::IsReadableRegularFile(path))
        return 0;
    try {
        auto play = std::make_shared<Play>(path, context, callback, flag == 1);
        PlayTable& table = Table();
        int id = 0;
        {
            // Number and entry are made under one lock, so plays started at the same moment get
            // different handles.
            std::lock_guard<std::mutex> lock(table.mutex);
            id = table.next++;
            table.plays.emplace(id, play);
        }
        // A failed start takes the entry back out; its number stays used up and *handle is left
        // untouched.
        if (!play->Start()) {
            std::lock_guard<std::mutex> lock(table.mutex);
            table.plays.erase(id);
            return 0;
        }
        *handle = id;
        return 1;
    } catch (...) {
        return 0;
    }
}

int StopPlayMp3(int handle)
{
    const std::shared_ptr<Play> play = Find(handle);
    if (!play)
        return 0;
    play->Stop();
    return 1;
}

int FreePlayHandle(int handle)
{
    // Declared outside the locked block so that the play outlives its table entry and Stop runs
    // unlocked. A callback that calls into this library may need the table mutex, and waiting for
    // its thread with the mutex held would deadlock.
    std::shared_ptr<Play> play;
    {
        PlayTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.plays.find(handle);
        if (found == table.plays.end())
            return 0;
        play = std::move(found->second);
        table.plays.erase(found);
    }
    play->Stop();
    return 1;
}

int WaitPlayMp3(int handle, int milliseconds)
{
    const std::shared_ptr<Play> play = Find(handle);
    if (!play)
        return -1;
    return play->WaitForEnd(milliseconds) ? 1 : 0;
}

int GetPlayerTime(int handle)
{
    const std::shared_ptr<Play> play = Find(handle);
    if (!play)
        return -1;
    // Multiplied before dividing to keep the milliseconds: 22050 frames give 500, where dividing
    // first would give 0.
    return static_cast<int>(play->GetFramesDone() * 1000 / QlnPlayer::kOutputRate);
}

int GetMp3Info(const char* path, void* info) { return GetMp3InfoUntil(path, info, nullptr, nullptr); }

int GetMp3InfoUntil(const char* path, void* info, int (*stop)(void* context), void* context)
{
    if (path == nullptr || info == nullptr)
        return 0;
    try {
        // Set up before the open, because the file is measured in there; with a null stop the
        // measuring runs to its end.
        const QlnPlayer::StopScope scope(stop, context);
        std::string refusal;
        const std::unique_ptr<QlnPlayer::PcmSource> source = QlnPlayer::OpenPcmSource(path, &refusal, QlnPlayer::Purpose::Measuring);
        auto* block = static_cast<unsigned char*>(info);
        // Cleared before the outcome is looked at, so after a refusal, and in fields left unset
        // below, the caller reads zeros.
        std::memset(block, 0, QLN_MP3_INFO_SIZE);
        if (!source) {
            // At most 255 bytes are copied, so the last byte of the field keeps its zero as the
            // terminator.
            refusal.resize(std::min<std::size_t>(refusal.size(), QLN_MP3_INFO_REFUSAL_BYTES - 1));
            std::memcpy(block + QLN_MP3_INFO_REFUSAL, refusal.data(), refusal.size());
            return 0;
        }
        const std::uint64_t frames = source->GetFrames();
        Put<std::uint32_t>(block, QLN_MP3_INFO_SOURCE_RATE, source->GetSourceRate());
        Put<std::uint32_t>(block, QLN_MP3_INFO_SOURCE_CHANNELS, source->GetSourceChannels());
        Put<std::uint32_t>(block, QLN_MP3_INFO_FORMAT, static_cast<std::uint32_t>(source->GetFormat()));
        // Rounds down: 66150 frames give 1 here and 1.5 in the seconds field.
        Put<std::uint32_t>(block, QLN_MP3_INFO_WHOLE_SECONDS,
                           static_cast<std::uint32_t>(frames / QlnPlayer::kOutputRate));
        Put<double>(block, QLN_MP3_INFO_SECONDS, static_cast<double>(frames) / QlnPlayer::kOutputRate);
        Put<std::uint64_t>(block, QLN_MP3_INFO_FRAMES, frames);
        const std::uint64_t damagedAt = source->GetDamagedAt();
        const bool damaged = damagedAt != QlnPlayer::SourceLength::kWhole;
        const std::optional<std::uint64_t> claimed = source->GetClaimedFrames();
        const auto& changesTo = source->GetLength().changesTo;
        // The flags combine: damage plus an early end gives 3. A claimed length counts by being
        // present, so a claim of 0 frames sets its bit too.
        Put<std::uint32_t>(
                block, QLN_MP3_INFO_DAMAGE,
                (damaged ? QLN_MP3_DAMAGED : 0u) | (source->GetLength().endsEarly ? QLN_MP3_ENDS_EARLY : 0u) |
                        (claimed ? QLN_MP3_OTHER_LENGTH_CLAIMED : 0u) | (changesTo ? QLN_MP3_FORMAT_CHANGES : 0u));
        if (changesTo) {
            Put<std::uint32_t>(block, QLN_MP3_INFO_CHANGED_RATE, changesTo->rate);
            Put<std::uint32_t>(block, QLN_MP3_INFO_CHANGED_CHANNELS, changesTo->channels);
            // Left at zero when only the rate or channels change, which tells a caller that the
            // codec is the same.
            if (changesTo->codec != source->GetFormat())
                Put<std::uint32_t>(block, QLN_MP3_INFO_CHANGED_FORMAT, static_cast<std::uint32_t>(changesTo->codec));
        }
        if (damaged)
            Put<double>(block, QLN_MP3_INFO_DAMAGED_AT, static_cast<double>(damagedAt) / QlnPlayer::kOutputRate);
        if (claimed)
            Put<double>(block, QLN_MP3_INFO_CLAIMED_SECONDS, static_cast<double>(*claimed) / QlnPlayer::kOutputRate);
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
