/*
 * Runs a list of recorders as one by looping over members_ in the order they were added. Plain
 * commands go through AllSucceed, data reads through Compare, and descriptive answers are merged
 * field by field towards what the members have in common. A refusal leaves the member's index in
 * failedMember_, and GetSenseData, GetStatus and GetName answer from it; at -1 the composite's own
 * sense applies instead. Write10 creates the writer on first use with the leadIn_ flag that
 * SetWriteParams or SendCueSheet left behind, so those calls come first; FlushCache,
 * CompleteWriting or DiscardWriting ends it.
 */
#include "devices/multi/MultiDevice.h"

#include <algorithm>
#include <cstring>

#include "devices/cd/CueSheet.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/InquiryData.h"

namespace DrvLib {

namespace {

// Has three uses: the starting value of the minimum in SmallestSpeed, the entry by which
// MergeSpeedSets recognises a member that cannot tell its speeds, and the output of
// GetMaxWriteSpeed when it fails.
constexpr uint32_t kUnknownSpeed = 0xFFFFFFFF;

// An answer for a caller's output that may be null, as a single recorder's
// outputs may.
template <class T>
void Answer(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

// 3 when either is 3, else 2 when either is 2, else 1 when either is 1, else 0.
uint8_t HighestOf(uint8_t a, uint8_t b)
{
    // Values above 3 match nothing here, which is the difference from std::max: 7 and 1 give 1,
    // not 7.
    for (uint8_t v : {uint8_t(3), uint8_t(2), uint8_t(1)}) {
        if (a == v || b == v)
            return v;
    }
    return 0;
}

// Merges one more member's disc information into merged: the disc status
// "other" or "complete" when either has it, else incomplete only when both
// are; the highest state of the last session; erasable only when both are;
// the smaller counts, track numbers and addresses; the flags and disc type
// both have; no disc identification.
void MergeDiscInformation(DiscInformation& merged, const DiscInformation& other)
{
    using D = DiscInformation;
    merged.SetLength(std::min(merged.Length(), other.Length()));
    const uint8_t a = merged.DiscStatus(), b = other.DiscStatus();
    // The order of the tests decides mixed cases: empty with complete gives complete, incomplete
    // with complete gives complete, but empty with incomplete falls through to empty.
    const uint8_t status = (a == D::kDiscOther || b == D::kDiscOther)         ? D::kDiscOther
                           : (a == D::kDiscComplete || b == D::kDiscComplete) ? D::kDiscComplete
                           : (a != D::kDiscEmpty && b != D::kDiscEmpty)       ? D::kDiscIncomplete
                                                                              : D::kDiscEmpty;
    // When one disc is blank and the other incomplete, the merged status is empty, so the session
    // state is forced to empty as well; taking the higher state would describe a session on a disc
    // reported as blank.
    const uint8_t lastSession =
            status == D::kDiscEmpty ? D::kSessionEmpty : HighestOf(merged.LastSessionState(), other.LastSessionState());
    merged.SetStatus(merged.Erasable() && other.Erasable(), lastSession, status);
    merged.SetFirstTrackOnDisc(std::min(merged.FirstTrackOnDisc(), other.FirstTrackOnDisc()));
    merged.SetSessions(std::min(merged.SessionsField(), other.SessionsField()));
    merged.SetFirstTrack(std::min(merged.FirstTrackField(), other.FirstTrackField()));
    merged.SetLastTrack(std::min(merged.LastTrackField(), other.LastTrackField()));
    merged.SetFlags(merged.Flags() & other.Flags());
    // A bitwise AND rather than a comparison: equal types survive, while 0x10 and 0x20 merge to
    // 0x00.
    merged.SetDiscType(merged.DiscType() & other.DiscType());
    merged.ClearDiscIdentification();
    merged.SetLeadInStart(std::min(merged.LeadInStart(), other.LeadInStart()));
    merged.SetLastPossibleLeadOut(std::min(merged.LastPossibleLeadOut(), other.LastPossibleLeadOut()));
}

}  // namespace

MultiDevice::MultiDevice()
{
    // These fields are fixed and not taken from a member; of info_, AddDevice changes just the
    // path.
    info_.adapter = 255;
    info_.target = 255;
    info_.lun = 255;
    std::strcpy(info_.vendor, "BS");
    std::strcpy(info_.product, "MultiDevice");
    std::strcpy(info_.revision, "1.0");
}

// The explicit order matters because C++ destroys fields in reverse order of declaration: members_
// is declared after writer_ and would otherwise go first, leaving the writer with raw pointers to
// deleted recorders.
MultiDevice::~MultiDevice()
{
    // The writer's threads still use the members: they stop first.
    writer_.reset();
    members_.clear();
}

void MultiDevice::AddDevice(MMDevice* device)
{
    if (device == nullptr)
        return;
    // Ownership is taken before the path and the vector grow, so the device is still deleted if
    // one of those steps throws.
    std::unique_ptr<MMDevice> owned(device);
    info_.path = info_.path + device->GetDeviceInfo().path;
    // A writer receives its list of members when Write10 creates it, so a recorder added while one
    // exists is not written to until the next writer.
    members_.push_back(std::move(owned));
}

int MultiDevice::GetDeviceCount() { return static_cast<int>(members_.size()); }

MMDevice* MultiDevice::GetDevice(int index)
{
    // The pointer stays owned by the composite. The sign is tested before the conversion to
    // size_t, so -1 gives null instead of a huge index.
    return index >= 0 && index < GetDeviceCount() ? members_[size_t(index)].get() : nullptr;
}

bool MultiDevice::Blame(size_t index)
{
    // The index stays valid for later calls because members_ only grows until the destructor
    // clears it.
    failedMember_ = static_cast<int>(index);
    return false;
}

void MultiDevice::SetOwnSense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    std::memset(ownSense_, 0, sizeof ownSense_);
    // An all-zero request leaves the buffer entirely zero, meaning no sense. Otherwise it becomes
    // fixed-format sense data: response code 0x70 for a current error, and an additional length of
    // 10 that covers bytes 8 to 17, 18 bytes in total.
    if (key != 0 || asc != 0 || ascq != 0) {
        ownSense_[0] = 0x70;
        ownSense_[7] = 10;
    }
    ownSense_[2] = key;
    ownSense_[12] = asc;
    ownSense_[13] = ascq;
}

bool MultiDevice::Disagree()
{
    SetOwnSense(0x00, 0xFF, 0x01);
    // No member is blamed because the commands themselves succeeded; with -1 GetSenseData returns
    // ownSense_ rather than the sense of a recorder that saw no error.
    failedMember_ = -1;
    return false;
}

// Stops at the first refusal. Members before it have already carried out the command and are not
// rolled back, and those after it do not receive it. With no members the result is true.
template <class Call>
bool MultiDevice::AllSucceed(Call call)
{
    failedMember_ = -1;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (!call(*members_[i]))
            return Blame(i);
    }
    return true;
}

// A null or zero-length buffer returns true without a member being asked. When a later member
// fails or differs, the caller's buffer already holds the first member's answer, so its contents
// count only if the call returns true.
template <class Call>
bool MultiDevice::Compare(CommandBuffer* buffer, bool differenceBlames, Call call)
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->length == 0)
        return true;
    std::vector<uint8_t> scratch(buffer->length);
    for (size_t i = 0; i < members_.size(); ++i) {
        // Cleared before each member so that bytes one recorder does not deliver cannot be left
        // over from the one before.
        std::fill(scratch.begin(), scratch.end(), 0);
        CommandBuffer answer(scratch.data(), buffer->length);
        if (!call(*members_[i], &answer))
            return Blame(i);
        if (i == 0) {
            // The whole buffer is copied, not just the transferred part, so the caller sees what
            // the scratch buffer holds beyond it as well. The later comparison covers the
            // transferred bytes alone, after checking that both counts agree.
            std::memcpy(buffer->data, scratch.data(), buffer->length);
            buffer->transferred = answer.transferred;
        } else if (answer.transferred != buffer->transferred ||
                   std::memcmp(scratch.data(), buffer->data, answer.transferred) != 0) {
            return differenceBlames ? Blame(i) : Disagree();
        }
    }
    return true;
}

// The pointer leads into storage of the blamed member or of the composite, so a later command can
// change what it shows; callers that need the sense for longer have to copy it.
const uint8_t* MultiDevice::GetSenseData()
{
    return failedMember_ >= 0 ? members_[size_t(failedMember_)]->GetSenseData() : ownSense_;
}

TransportStatus MultiDevice::GetStatus()
{
    if (failedMember_ >= 0)
        return members_[size_t(failedMember_)]->GetStatus();
    // While the writer's threads use the members, the composite answers for it.
    if (writer_ || members_.empty())
        return ownStatus_;
    // With no member blamed and no writer running, the first member's status stands for the whole
    // group.
    return members_.front()->GetStatus();
}

Driver* MultiDevice::GetDriver()
{
    for (auto& member : members_) {
        if (Driver* driver = member->GetDriver())
            return driver;
    }
    return nullptr;
}

void MultiDevice::NoOperation()
{
    for (auto& member : members_)
        member->NoOperation();
}

void MultiDevice::SetCloseAfterEachCommand(bool close)
{
    for (auto& member : members_)
        member->SetCloseAfterEachCommand(close);
    // There is no result to report, so an earlier blame is dropped and later sense queries no
    // longer point to that member.
    failedMember_ = -1;
}

bool MultiDevice::TestUnitReady(uint32_t timeoutMs)
{
    return AllSucceed([&](MMDevice& m) { return m.TestUnitReady(timeoutMs); });
}

bool MultiDevice::LoadMedium(bool eject)
{
    return AllSucceed([&](MMDevice& m) { return m.LoadMedium(eject); });
}

bool MultiDevice::Blank(uint8_t blankingType)
{
    return AllSucceed([&](MMDevice& m) { return m.Blank(blankingType); });
}

// The pages are combined with a bitwise AND, so a bit survives when it is set in every member's
// page: 0x0A and 0x08 give 0x08. This also applies to multi-bit fields, not just flags. The
// caller's page is written after the last member has answered, so a refusal leaves it untouched.
bool MultiDevice::GetWriteParams(uint8_t* page)
{
    SetOwnSense(0, 0, 0);
    failedMember_ = -1;
    uint8_t merged[kWriteParamsPageSize];
    uint8_t answer[kWriteParamsPageSize];
    for (size_t i = 0; i < members_.size(); ++i) {
        if (!members_[i]->GetWriteParams(i == 0 ? merged : answer))
            return Blame(i);
        if (i != 0) {
            for (size_t b = 0; b < kWriteParamsPageSize; ++b)
                merged[b] &= answer[b];
        }
    }
    if (page != nullptr && !members_.empty())
        std::memcpy(page, merged, sizeof merged);
    return true;
}

bool MultiDevice::SetWriteParams(const uint8_t* page)
{
    // Without a page every member refuses, as a single recorder does.
    leadIn_ = page != nullptr && WriteParametersPage::WriteTypeOf(page) == WriteParametersPage::kRaw;
    // leadIn_ has been updated before the members are asked and keeps the new value even if one
    // refuses. It takes effect when Write10 next creates a writer; one that already exists keeps
    // the value it was given.
    return AllSucceed([&](MMDevice& m) { return m.SetWriteParams(page); });
}

bool MultiDevice::GetErrorRecoveryParams(uint8_t* page)
{
    SetOwnSense(0, 0, 0);
    failedMember_ = -1;
    uint8_t answer[kErrorRecoveryPageSize];
    for (size_t i = 0; i < members_.size(); ++i) {
        // The first member's page goes straight to the caller. The other members are asked too,
        // and a refusal counts, but their pages are not compared with it.
        if (!members_[i]->GetErrorRecoveryParams(i == 0 ? page : answer))
            return Blame(i);
    }
    return true;
}

bool MultiDevice::SetErrorRecoveryParams(const uint8_t* page)
{
    return AllSucceed([&](MMDevice& m) { return m.SetErrorRecoveryParams(page); });
}

bool MultiDevice::CloseTrackSession(bool closeSession)
{
    return AllSucceed([&](MMDevice& m) { return m.CloseTrackSession(closeSession); });
}

bool MultiDevice::CloseTrackDVD(uint8_t closeFunction, uint16_t number)
{
    return AllSucceed([&](MMDevice& m) { return m.CloseTrackDVD(closeFunction, number); });
}

bool MultiDevice::RequestSense(uint8_t* sense)
{
    uint8_t answer[kRequestSenseSize];
    for (size_t i = 0; i < members_.size(); ++i) {
        // The first member fills the caller's buffer directly and the later ones are merged into
        // it, so sense must hold kRequestSenseSize bytes and not be null.
        if (!members_[i]->RequestSense(i == 0 ? sense : answer))
            return Blame(i);
        if (i == 0)
            continue;
        // The first non-zero additional sense code wins; later members cannot replace it. The key
        // comes from the same member as the code, while the upper four bits of byte 2 stay those
        // of the first member.
        if (sense[12] == 0 && answer[12] != 0) {
            sense[2] = static_cast<uint8_t>((sense[2] & 0xF0) | (answer[2] & 0x0F));
            sense[12] = answer[12];
            sense[13] = answer[13];
        }
        // The merged progress (SPC-4 4.5.2.4.3) is that of the least advanced member.
        if (answer[15] & 0x80) {
            // Progress is a big-endian fraction of 65536. If the merged value is 0x8000 (one half)
            // and this member reports 0x4000 (one quarter), the quarter is kept. Three bytes are
            // copied because byte 15 carries the bit that marks the two progress bytes as valid.
            const unsigned merged = sense[16] << 8 | sense[17];
            const unsigned own = answer[16] << 8 | answer[17];
            if (!(sense[15] & 0x80) || merged == 0 || merged > own)
                std::memcpy(sense + 15, answer + 15, 3);
        }
    }
    return true;
}

bool MultiDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control)
{
    // Passing true blames the member whose table of contents differs, so GetName can tell which
    // one it is. Read10 and ReadCD pass false and report 00/FFh/01h without naming a member.
    return Compare(buffer, true,
                   [&](MMDevice& m, CommandBuffer* b) { return m.ReadTOC(format, b, trackOrSession, msf, control); });
}

bool MultiDevice::ReadDiscInformation(uint8_t* info)
{
    // The null is passed on so that the refusal, and the sense that goes with it, comes from a
    // member.
    if (info == nullptr)
        return AllSucceed([](MMDevice& m) { return m.ReadDiscInformation(nullptr); });
    DiscInformation merged;
    DiscInformation answer;
    // Bytes a member leaves unfilled stay 0xFF, which is neutral in the minimum and AND merges:
    // the other member's value wins. Without members the caller receives a block of 0xFF.
    std::memset(merged.raw, 0xFF, sizeof merged.raw);
    for (size_t i = 0; i < members_.size(); ++i) {
        std::memset(answer.raw, 0xFF, sizeof answer.raw);
        if (!members_[i]->ReadDiscInformation(i == 0 ? merged.raw : answer.raw))
            return Blame(i);
        if (i != 0)
            MergeDiscInformation(merged, answer);
    }
    std::memcpy(info, merged.raw, sizeof merged.raw);
    return true;
}

bool MultiDevice::ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType)
{
    TrackInformation merged;
    TrackInformation answer;
    for (size_t i = 0; i < members_.size(); ++i) {
        // The first answer is written straight into info, so the caller's block may already have
        // changed when a later member fails or disagrees.
        if (!members_[i]->ReadTrackInformation(addressOrNumber, i == 0 ? info : answer.raw, addressType))
            return Blame(i);
        if (i == 0)
            continue;
        // The same track of the same session at the same start; the smaller
        // free blocks and track size.
        std::memcpy(merged.raw, info, sizeof merged.raw);
        if (answer.TrackNumber() != merged.TrackNumber() || answer.SessionNumber() != merged.SessionNumber() ||
            answer.Start() != merged.Start())
            return Disagree();
        // Taking the minimum means that what fits the merged track fits the tracks of all members:
        // 300000 and 298000 free blocks become 298000.
        merged.SetFreeBlocks(std::min(merged.FreeBlocks(), answer.FreeBlocks()));
        merged.SetSize(std::min(merged.Size(), answer.Size()));
        std::memcpy(info, merged.raw, sizeof merged.raw);
    }
    return true;
}

bool MultiDevice::GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType)
{
    uint32_t smallestCapacity = 0, smallestBlock = 0;
    uint8_t lastType = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        uint32_t c = 0, b = 0;
        // lastType is overwritten in each round, so the descriptor type reported is the last
        // member's, while capacity and block length are the smallest found and may come from
        // different members.
        if (!members_[i]->GetFormatCapacity(&c, &b, &lastType))
            return Blame(i);
        smallestCapacity = i == 0 ? c : std::min(smallestCapacity, c);
        smallestBlock = i == 0 ? b : std::min(smallestBlock, b);
    }
    // Without members the outputs keep what the caller put there, although the call succeeds.
    if (!members_.empty()) {
        Answer(capacity, smallestCapacity);
        Answer(blockLength, smallestBlock);
        Answer(descriptorType, lastType);
    }
    return true;
}

bool MultiDevice::ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes)
{
    uint32_t smallestLength = 0, smallestFree = 0;
    // The members belong to the writer's threads at this point, so the figures come from the
    // writer and no command is sent to a recorder.
    if (writer_) {
        writer_->GetBufferState(&smallestLength, &smallestFree);
    } else {
        for (size_t i = 0; i < members_.size(); ++i) {
            uint32_t length = 0, available = 0;
            if (!members_[i]->ReadBufferCapacity(&length, &available))
                return Blame(i);
            // The two minimums are independent: length 2000 with 900 free and length 1000 with
            // 1000 free give 1000 and 900. Free space still cannot exceed the length as long as
            // that holds for each member.
            smallestLength = i == 0 ? length : std::min(smallestLength, length);
            smallestFree = i == 0 ? available : std::min(smallestFree, available);
        }
        if (members_.empty())
            return true;
    }
    Answer(bufferLength, smallestLength);
    Answer(freeBytes, smallestFree);
    return true;
}

bool MultiDevice::FlushCache(uint32_t timeoutMs, bool immediate)
{
    // Without a writer no thread writes the members: each flushes its own
    // cache, so a flush after the writer's end answers truly.
    if (!writer_)
        return AllSucceed([&](MMDevice& m) { return m.FlushCache(timeoutMs, immediate); });
    const bool finished = writer_->Finish();
    // The index has to be fetched before the reset below destroys the writer. The writer goes on
    // failure too, so the next Write10 starts a new one. The timeout and the immediate flag play
    // no part on this path.
    const int failed = writer_->GetFailedMember();
    writer_.reset();
    if (!finished)
        return Blame(size_t(failed));
    return true;
}

bool MultiDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    uint32_t smallestLba = 0, commonLength = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        uint32_t lba = 0, length = 0;
        if (!members_[i]->ReadCapacity(&lba, &length))
            return Blame(i);
        // Different capacities can be merged, last addresses 999 and 899 giving 899, but different
        // block lengths cannot, since one address would then mean different byte positions. The
        // member that departs from the first one's length is blamed.
        if (i != 0 && length != commonLength)
            return Blame(i);
        smallestLba = i == 0 ? lba : std::min(smallestLba, lba);
        commonLength = length;
    }
    if (!members_.empty()) {
        Answer(lastLba, smallestLba);
        Answer(blockLength, commonLength);
    }
    return true;
}

bool MultiDevice::ReserveTrack(uint32_t sizeOrAddress, bool byAddress)
{
    return AllSucceed([&](MMDevice& m) { return m.ReserveTrack(sizeOrAddress, byAddress); });
}

bool MultiDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    return Compare(buffer, false, [&](MMDevice& m, CommandBuffer* b) { return m.Read10(lba, count, b); });
}

bool MultiDevice::ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer)
{
    return Compare(buffer, false,
                   [&](MMDevice& m, CommandBuffer* b) { return m.ReadCD(lba, count, flags, subChannel, b); });
}

bool MultiDevice::ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer)
{
    return Compare(buffer, true, [&](MMDevice& m, CommandBuffer* b) { return m.ReadSubChannel(format, track, b); });
}

bool MultiDevice::SendOPC()
{
    return AllSucceed([&](MMDevice& m) { return m.SendOPC(); });
}

bool MultiDevice::ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer)
{
    return Compare(buffer, true,
                   [&](MMDevice& m, CommandBuffer* b) { return m.ReadDVDStructure(mediaType, layer, format, b); });
}

bool MultiDevice::SendDVDStructure(uint8_t format, CommandBuffer* buffer)
{
    return AllSucceed([&](MMDevice& m) { return m.SendDVDStructure(format, buffer); });
}

bool MultiDevice::Inquiry(uint8_t* data)
{
    // The members write into the same buffer one after another, so whatever is not replaced below
    // comes from the last one. data must not be null.
    if (!AllSucceed([&](MMDevice& m) { return m.Inquiry(data); }))
        return false;
    std::memcpy(data + InquiryData::kVendor, "BS\0\0", 4);
    // The 12 bytes are the 11 letters and the terminating zero, so the rest of the last member's
    // product name is cut off for a reader that stops at zero.
    std::memcpy(data + InquiryData::kProduct, "MultiDevice", 12);
    std::memcpy(data + InquiryData::kRevision, "1.0", 4);
    return true;
}

bool MultiDevice::LockMedium(bool lock)
{
    return AllSucceed([&](MMDevice& m) { return m.LockMedium(lock); });
}

bool MultiDevice::WriterStatus(bool ok)
{
    // GetStatus returns this while the writer exists and no member is blamed. Check condition is
    // the target status that sends a caller on to the sense data.
    ownStatus_ = ok ? TransportStatus{TransportStatus::kCompleted, 0, 0}
                    : TransportStatus{TransportStatus::kFailed, 0, TransportStatus::kTargetCheckCondition};
    return ok;
}

bool MultiDevice::Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    failedMember_ = -1;
    if (!writer_) {
        // The list keeps the order of members_, which is why the index from GetFailedMember can be
        // stored in failedMember_ unchanged.
        std::vector<MMDevice*> members;
        for (auto& member : members_)
            members.push_back(member.get());
        writer_.reset(CreateMultiWriter(members, leadIn_));
        if (!writer_) {
            SetOwnSense(0x04, 0x55, 0x00);  // system resource failure
            return WriterStatus(false);
        }
    }
    // The cast turns addresses before sector 0 back into negative numbers: 0xFFFFFF6A becomes
    // -150. Success means that the writer took the block, not that it is on the discs; FlushCache
    // reports the result for what is still queued.
    if (writer_->Put(static_cast<int32_t>(lba), count, buffer, ownSense_))
        return WriterStatus(true);
    const int failed = writer_->GetFailedMember();
    // If the failure belongs to no member, failedMember_ stays -1 and the caller reads ownSense_,
    // which was handed to Put.
    if (failed >= 0)
        failedMember_ = failed;
    return WriterStatus(false);
}

bool MultiDevice::SendCueSheet(const CueSheet& sheet)
{
    // Replaces the value SetWriteParams may have set; whichever of the two ran last before the
    // first Write10 decides.
    leadIn_ = sheet.HasLeadInData();
    return AllSucceed([&](MMDevice& m) { return m.SendCueSheet(sheet); });
}

void MultiDevice::Rewind()
{
    for (auto& member : members_)
        member->Rewind();
}

bool MultiDevice::FormatUnit(const uint8_t* parameterList)
{
    return AllSucceed([&](MMDevice& m) { return m.FormatUnit(parameterList); });
}

bool MultiDevice::GetCDDVDCapabilities(uint8_t* record)
{
    if (record == nullptr)
        return AllSucceed([](MMDevice& m) { return m.GetCDDVDCapabilities(nullptr); });
    uint8_t answer[kCapabilitiesRecordSize];
    // All ones is the neutral start for the AND below, so each member can clear bits but not set
    // them: 0x3F and 0x17 leave 0x17. The merge happens in the caller's record, which is therefore
    // partly merged after a refusal.
    std::memset(record, 0xFF, kCapabilitiesRecordSize);
    for (size_t i = 0; i < members_.size(); ++i) {
        if (!members_[i]->GetCDDVDCapabilities(answer))
            return Blame(i);
        for (size_t b = 0; b < kCapabilitiesRecordSize; ++b)
            record[b] &= answer[b];
    }
    return true;
}

bool MultiDevice::IsPOWFeatureCurrent()
{
    if (members_.empty())
        return false;
    const bool first = members_.front()->IsPOWFeatureCurrent();
    for (size_t i = 1; i < members_.size(); ++i) {
        // False can thus mean that the feature is not current in the members or that they differ;
        // in the second case Disagree records 00/FFh/01h.
        if (members_[i]->IsPOWFeatureCurrent() != first)
            return Disagree();
    }
    return first;
}

bool MultiDevice::WaitForReady(int32_t timeoutMs, int32_t intervalMs)
{
    return AllSucceed([&](MMDevice& m) { return m.WaitForReady(timeoutMs, intervalMs); });
}

KString MultiDevice::GetName()
{
    if (failedMember_ < 0)
        return KString();
    const KString name = members_[size_t(failedMember_)]->GetDeviceInfo().path;
    // After this GetSenseData answers from ownSense_ instead of the member, so a caller that wants
    // both must read the sense before the name.
    failedMember_ = -1;
    return name;
}

MediumType MultiDevice::GetMediumType()
{
    failedMember_ = -1;
    MediumType merged;
    for (size_t i = 0; i < members_.size(); ++i) {
        const MediumType type = members_[i]->GetMediumType();
        if (type == MediumType::kUnknown) {
            Blame(i);
            return MediumType(MediumType::kUnknown);
        }
        // Mixed CD-R and CD-RW count as CD-R, the write-once type that suits both. The result
        // sticks: CD-RW, CD-R, CD-RW gives CD-R after the second member and again after the third.
        if (i == 0 || type == merged)
            merged = type;
        else if ((type == MediumType::kCDR && merged == MediumType::kCDRW) ||
                 (type == MediumType::kCDRW && merged == MediumType::kCDR))
            merged = MediumType(MediumType::kCDR);
        else {
            // Each member knew its medium here, so none is blamed, unlike the unknown case above.
            Disagree();
            return MediumType(MediumType::kUnknown);
        }
    }
    return merged;
}

bool MultiDevice::GetCapabilities(uint64_t* capabilities, uint64_t requestedMask)
{
    if (capabilities == nullptr)
        return false;
    *capabilities = ~uint64_t(0);
    for (size_t i = 0; i < members_.size(); ++i) {
        uint64_t answer = 0;
        if (!members_[i]->GetCapabilities(&answer, requestedMask))
            return Blame(i);
        *capabilities &= answer;
    }
    return true;
}

bool MultiDevice::GetWriteModes(DeviceFeatureSet* modes)
{
    if (modes == nullptr)
        return false;
    // Starts from the full set and narrows it with each member's answer, so without members the
    // full set is what the caller gets.
    modes->SetAll();
    for (size_t i = 0; i < members_.size(); ++i) {
        DeviceFeatureSet answer;
        if (!members_[i]->GetWriteModes(&answer))
            return Blame(i);
        modes->Intersect(answer);
    }
    return true;
}

template <class Call>
bool MultiDevice::SmallestSpeed(uint32_t* kbPerSecond, Call call)
{
    // Without members this starting value is what the caller receives.
    Speed smallest(kUnknownSpeed);
    for (size_t i = 0; i < members_.size(); ++i) {
        uint32_t answer = 0;
        if (!call(*members_[i], &answer))
            return Blame(i);
        if (Speed(answer) < smallest)
            smallest = Speed(answer);
    }
    Answer(kbPerSecond, smallest.GetValue());
    return true;
}

bool MultiDevice::GetMaxReadSpeed(uint32_t* kbPerSecond)
{
    return SmallestSpeed(kbPerSecond, [](MMDevice& m, uint32_t* v) { return m.GetMaxReadSpeed(v); });
}

bool MultiDevice::GetCurrentReadSpeed(uint32_t* kbPerSecond)
{
    return SmallestSpeed(kbPerSecond, [](MMDevice& m, uint32_t* v) { return m.GetCurrentReadSpeed(v); });
}

bool MultiDevice::GetCurrentWriteSpeed(uint32_t* kbPerSecond)
{
    uint32_t first = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        uint32_t answer = 0;
        if (!members_[i]->GetCurrentWriteSpeed(&answer))
            return Blame(i);
        // The current speed has to agree across the members; a minimum would hide that they are
        // set differently. The comparison goes through Speed's operator instead of the raw
        // numbers, and the value reported is the first member's.
        if (i == 0) {
            first = answer;
        } else if (Speed(answer) != Speed(first)) {
            SetOwnSense(0x00, 0xFF, 0x02);
            failedMember_ = -1;
            return false;
        }
    }
    if (!members_.empty())
        Answer(kbPerSecond, first);
    return true;
}

template <class Call>
bool MultiDevice::MergeSpeedSets(SpeedSet& speeds, Call call)
{
    speeds.Clear();
    bool first = true;
    for (size_t i = 0; i < members_.size(); ++i) {
        SpeedSet own;
        if (!call(*members_[i], own))
            return Blame(i);
        // A member that cannot tell its speeds takes no part.
        if (own.Contains(Speed(kUnknownSpeed)))
            continue;
        // The first member that knows its speeds supplies the starting set and the following ones
        // reduce it: {8, 16, 24} and {16, 24, 48} leave {16, 24}. If no member knows, the set
        // stays empty and the call still succeeds.
        if (first) {
            speeds = own;
            first = false;
            continue;
        }
        SpeedSet common;
        for (Speed s : speeds) {
            if (own.Contains(s))
                common.Insert(s);
        }
        speeds = common;
    }
    return true;
}

bool MultiDevice::GetReadSpeeds(SpeedSet& speeds)
{
    return MergeSpeedSets(speeds, [](MMDevice& m, SpeedSet& s) { return m.GetReadSpeeds(s); });
}

bool MultiDevice::GetWriteSpeeds(SpeedSet& speeds)
{
    return MergeSpeedSets(speeds, [](MMDevice& m, SpeedSet& s) { return m.GetWriteSpeeds(s); });
}

bool MultiDevice::GetMaxWriteSpeed(uint32_t* kbPerSecond)
{
    // Set in advance so that the output holds a defined value on both failing paths below.
    Answer(kbPerSecond, kUnknownSpeed);
    SpeedSet speeds;
    if (!GetWriteSpeeds(speeds))
        return false;
    // Empty either because the members share no speed or because none could tell its speeds; both
    // are reported as 00/FFh/02h.
    if (speeds.IsEmpty()) {
        SetOwnSense(0x00, 0xFF, 0x02);
        failedMember_ = -1;
        return false;
    }
    // Taking the last entry as the highest relies on SpeedSet keeping its speeds in ascending
    // order.
    Answer(kbPerSecond, speeds[speeds.GetCount() - 1].GetValue());
    return true;
}

bool MultiDevice::SetWriteSpeed(const Speed& speed)
{
    return AllSucceed([&](MMDevice& m) { return m.SetWriteSpeed(speed); });
}

bool MultiDevice::SetReadSpeed(const Speed& speed)
{
    return AllSucceed([&](MMDevice& m) { return m.SetReadSpeed(speed); });
}

bool MultiDevice::GetDeviceInfoEx(DeviceInfoEx* info)
{
    return !members_.empty() && members_.front()->GetDeviceInfoEx(info);
}

bool MultiDevice::SetRegionalCode(int region)
{
    bool ok = true;
    for (size_t i = 0; i < members_.size(); ++i) {
        // Unlike AllSucceed this carries on after a refusal so that the remaining members are
        // still set. The last refusal is the one blamed: if members 0 and 2 refuse, it is 2.
        if (!members_[i]->SetRegionalCode(region)) {
            failedMember_ = static_cast<int>(i);
            ok = false;
        }
    }
    return ok;
}

bool MultiDevice::EnableMediaChangeNotification(bool enable)
{
    for (auto& member : members_) {
        if (!member->EnableMediaChangeNotification(enable))
            return false;
    }
    return true;
}

int MultiDevice::PrepareExclusiveUse()
{
    for (size_t i = 0; i < members_.size(); ++i) {
        const int result = members_[i]->PrepareExclusiveUse();
        if (result == 0)
            continue;
        // The job does not begin: the members before give back what they
        // took for it (exclusive use, an image made and locked), the last
        // taken first, as a job that ends gives them back.
        Blame(i);
        // Counts down from the member before the one that refused: a refusal at index 2 undoes 1,
        // then 0, and not 2 itself. The loop uses up i, so the blame has to be recorded before it.
        while (i-- > 0) {
            members_[i]->EndExclusiveUse(false);
            members_[i]->DiscardWriting();
        }
        return result;
    }
    return 0;
}

int MultiDevice::EndExclusiveUse(bool ejectAfterJob)
{
    for (auto& member : members_) {
        if (const int result = member->EndExclusiveUse(ejectAfterJob))
            return result;
    }
    return 0;
}

int MultiDevice::CompleteWriting()
{
    // Blocks still queued reach every member before its file is completed.
    if (writer_ && !FlushCache(0, false))
        return LastSenseResult(*this);
    // Every member completes, also after another failed; the first failure
    // answers and is blamed, as for the other operations.
    failedMember_ = -1;
    int first = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        const int result = members_[i]->CompleteWriting();
        // Results 0, 5 and 7 return 5 and blame member 1; the 7 is dropped.
        if (result != 0 && first == 0) {
            first = result;
            Blame(i);
        }
    }
    return first;
}

KString MultiDevice::FirstNamed(KString (MMDevice::*ask)())
{
    for (auto& member : members_) {
        // The call through the member pointer is still virtual, so each recorder's own override
        // answers.
        const KString named = ((*member).*ask)();
        if (!named.IsEmpty())
            return named;
    }
    return KString("");
}

KString MultiDevice::GetWriteFailureCause() { return FirstNamed(&MMDevice::GetWriteFailureCause); }

KString MultiDevice::GetUncreatedFile() { return FirstNamed(&MMDevice::GetUncreatedFile); }

// Finish is not called here, so write errors the writer still holds are not reported, unlike in
// FlushCache.
void MultiDevice::DiscardWriting()
{
    // The writer's threads stop before the members' files go.
    writer_.reset();
    for (auto& member : members_)
        member->DiscardWriting();
}

}  // namespace DrvLib
