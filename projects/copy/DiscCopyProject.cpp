#include "projects/copy/DiscCopyProject.h"

#include <cstring>
#include <optional>

#include "devices/cd/CueSheet.h"
#include "devices/cd/MSF.h"
#include "devices/cd/RawCueEntry.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/SubchannelAnalysis.h"
#include "devices/media/WriteParameters.h"
#include "devices/reader/DiscReader.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/DiscReaderItem.h"
#include "engine/items/PregapItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/RAWDAOTask.h"
#include "engine/write/WriteParams.h"
#include "engine/write/WriteTaskFactory.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kCopyCacheBytes = 8388608;
constexpr std::uint8_t kLeadInOutForm = DrvLib::DataForm::kAudioGenerated;
constexpr std::uint32_t kBytes = DrvLib::CdSector::kBytes;  // a whole CD sector
constexpr std::uint32_t kUserData = DrvLib::HostBytes::kUserData;
// Sector-layout parts the source data of a raw copy hold, by track mode and
// read format (RawSectorPart bits): user data only, the whole raw sector,
// and the raw sector with the P-W sub-channel as read.
constexpr std::uint32_t kRawWhole = kRawPartSyncHeader | kRawPartSubHeader | kRawPartUserData | kRawPartEdcEcc;
constexpr std::uint32_t kRawLayout[3][3] = {
        {kRawPartUserData, kRawPartUserData, kRawPartUserData | kRawPartPWPacked},
        {kRawPartUserData, kRawWhole, kRawWhole | kRawPartPWPacked},
        {kRawWhole, kRawWhole, kRawWhole | kRawPartPWPacked},
};

MSF MSFOfFrames(std::int32_t frames)
{
    MSF time;
    return MakeMSF(time, frames, 0);
}

bool AllowedDVDTarget(MediumType source, MediumType target, bool single)
{
    using M = MediumType;
    const std::uint8_t t = target.GetCode();
    auto anyOf = [t](std::initializer_list<std::uint8_t> codes) {
        for (std::uint8_t c : codes) {
            if (c == t)
                return true;
        }
        return false;
    };
    switch (source.GetCode()) {
    case M::kDVDROM:
        return single ? target.IsDVD() : anyOf({M::kDVDR, M::kDVDPlusR, M::kDVDPlusRDL});
    case M::kDVDR:
    case M::kDVDRWSequential:
        return single ? target.IsDVD() : t == M::kDVDR;
    case M::kDVDRAM:
    case M::kDVDRWRestricted:
    case M::kDVDPlusRW:
        return target.IsDVD();
    case M::kDVDPlusR:
        return single ? target.IsDVD() : anyOf({M::kDVDPlusR, M::kDVDPlusRDL});
    case M::kDVDPlusRDL:
        return single ? anyOf({M::kDVDPlusRWDL, M::kDVDPlusRDL}) : anyOf({M::kDVDPlusR, M::kDVDPlusRDL});
    case M::kDVDPlusRWDL:
        return anyOf({M::kDVDPlusRWDL, M::kDVDPlusRDL});
    case M::kBDR:
        return single ? target.IsBD() : t == M::kBDR;
    case M::kBDRE:
        return target.IsBD();
    case M::kBDROM:
        // A Blu-ray disc goes to Blu-ray media.
        return single ? target.IsBD() : t == M::kBDR;
    default:
        return false;
    }
}

// The builders of a copy's task list, one per way of writing.
class IDiscCopyBuilder {
public:
    virtual ~IDiscCopyBuilder() = default;
    virtual TaskList* RunDiscCopyBuilder(DrvLib::MMDevice& source, DrvLib::MMDevice& target,
                                         const CopyDiskParams& params, bool finalizeLast, bool eraseFirst,
                                         std::vector<std::unique_ptr<BurnItemList>>& lists, CallBacks* sink) = 0;
};

class BuilderBase : public IDiscCopyBuilder {
public:
    TaskList* RunDiscCopyBuilder(DrvLib::MMDevice& source, DrvLib::MMDevice& target, const CopyDiskParams& params,
                                 bool finalizeLast, bool eraseFirst, std::vector<std::unique_ptr<BurnItemList>>& lists,
                                 CallBacks* sink) override
    {
        source_ = &source;
        target_ = &target;
        params_ = params;
        finalizeLast_ = finalizeLast;
        eraseFirst_ = eraseFirst;
        lists_ = &lists;
        sink_ = sink;
        std::memcpy(&readOptions_, params_.ReadOptions, sizeof readOptions_);
        if (const int code = CheckTarget())
            throw KException(code);
        std::uint32_t speed = 0;
        if (target.GetCurrentWriteSpeed(&speed))
            writeParams_.writeSpeed = speed;
        tasks_ = std::make_unique<TaskList>(params_.Eject != 0, params_.Verify != 0, sink);
        if (const int code = DrvLib::ReadDiscLayout(source, &layout_))
            throw KException(code);
        BeginCopy();
        for (std::size_t s = 0; s < layout_.sessions.size(); ++s) {
            const DrvLib::SessionLayout& session = layout_.sessions[s];
            AddSession(session.firstTrack, session.lastTrack, s + 1 == layout_.sessions.size());
        }
        EndCopy();
        return tasks_.release();
    }

protected:
    virtual void AddSession(int firstTrack, int lastTrack, bool lastSession) = 0;
    virtual int CheckTarget() { return CheckCapacity(); }
    virtual void BeginCopy() {}
    virtual void EndCopy() {}

    // The target must take every sector up to the source's last one.
    int CheckCapacity()
    {
        std::uint32_t lastLba = 0;
        if (!source_->ReadCapacity(&lastLba, nullptr))
            return DrvLib::LastSenseResult(*source_);
        // A disc that is erased first offers its whole capacity.
        const std::uint64_t room = eraseFirst_ ? DrvLib::GetMediumCapacity(*target_) : DrvLib::GetFreeSectors(*target_);
        if (room < std::uint64_t{lastLba} + 1) {
            KLogLevel(LogLevel::Normal, "Error: Too much data for this mode");
            return Result::TooMuchDataForMode;
        }
        return 0;
    }

    const DrvLib::TrackLayout& Track(int number) const
    {
        if (number < 1 || static_cast<std::size_t>(number) > layout_.tracks.size())
            throw KException(Result::GeneralError);
        return layout_.tracks[static_cast<std::size_t>(number - 1)];
    }
    DrvLib::TrackLayout& Track(int number)
    {
        return const_cast<DrvLib::TrackLayout&>(static_cast<const BuilderBase&>(*this).Track(number));
    }

    IBurnItem* SourceItem(int number, std::uint32_t sectorSize) const
    {
        const DrvLib::TrackLayout& t = Track(number);
        if (t.size <= 0)
            throw KException(Result::GeneralError);
        return CreateDiscReaderItem(KString::FromFormat("Track %d", number), source_, t.startSector,
                                    static_cast<std::uint32_t>(t.size), sectorSize, readOptions_);
    }

    BurnItemList& NewList()
    {
        lists_->push_back(std::make_unique<BurnItemList>());
        return *lists_->back();
    }

    WriteParams SessionParams(bool lastSession) const
    {
        WriteParams params = writeParams_;
        params.finalize = lastSession && finalizeLast_;
        return params;
    }

    DrvLib::MMDevice* source_ = nullptr;
    DrvLib::MMDevice* target_ = nullptr;
    CopyDiskParams params_{};
    bool finalizeLast_ = false;
    bool eraseFirst_ = false;
    std::vector<std::unique_ptr<BurnItemList>>* lists_ = nullptr;
    CallBacks* sink_ = nullptr;
    DrvLib::DiscLayout layout_;
    DrvLib::DiscReaderOptions readOptions_;
    WriteParams writeParams_{false, false, true, false, 0xFFFF, 0, true, WriteParams::kNoLbaLimit};
    std::unique_ptr<TaskList> tasks_;
};

// DVD and Blu-ray: one track-at-once task per session, each at the address
// the session has on the source.
class DVDBDBuilder : public BuilderBase {
protected:
    int CheckTarget() override
    {
        const MediumType target = target_->GetMediumType();
        if (!(target.IsDVD() || target.IsBD()) || !target.IsRecordable())
            return Result::NotAllowed;
        if (!eraseFirst_) {
            std::uint32_t address = 0;
            if (const int code = DrvLib::GetNextWritableAddress(*target_, &address, nullptr))
                return code;
            if (address != 0)
                return Result::SenseEraseDiscBeforeWriting;
        }
        if (!AllowedDVDTarget(source_->GetMediumType(), target, DrvLib::GetSessionCount(*source_) <= 1))
            return Result::WrongMedium;
        return CheckCapacity();
    }

    void BeginCopy() override
    {
        params_.ReadFormat = kCopyUserData;
        params_.CDCopyMethod = 0;
    }

    void AddSession(int firstTrack, int lastTrack, bool lastSession) override
    {
        BurnItemList& items = NewList();
        for (int t = firstTrack; t <= lastTrack; ++t)
            items.Append(SourceItem(t, 2048));
        WriteParams params = SessionParams(lastSession);
        params.startAddress = Track(firstTrack).startSector;
        ICacher* cacher = CreateDataProjectCacher(kCopyCacheBytes, items.TotalSectors() * 2048, &items, sink_);
        ITask* task = CreateWriteTask(target_->GetMediumType().GetCode(), cacher, params, sink_, nullptr);
        if (task == nullptr) {
            KLogLevel(LogLevel::Normal, "Error: Medium is not supported by current project");
            throw KException(Result::MediumNotSupportedByProject);
        }
        tasks_->AddTask(task);
    }
};

// CD: the tracks of each session as cue entries, at the times they have on
// the source.
class CDDAOBuilder : public BuilderBase {
protected:
    // One cue entry of a session, with the host data it takes.
    virtual void AddEntry(const CueSheetEntry& entry, std::uint32_t sourceParts) = 0;
    virtual void EndSession(BurnItemList& items, bool lastSession) = 0;
    // Data of a pregap: zero sectors of the size given, or none when the
    // writer composes the pregap itself.
    virtual bool FeedsPregaps() const { return true; }
    virtual BurnItemList& SessionItems() = 0;

    int CheckTarget() override
    {
        const MediumType target = target_->GetMediumType();
        if (!target.IsCD() || !target.IsRecordable())
            return Result::NotAllowed;
        if (!eraseFirst_ && DrvLib::GetSessionCount(*target_) != 0)
            return Result::SenseEraseDiscBeforeWriting;
        return CheckCapacity();
    }

    void BeginCopy() override
    {
        if (params_.ReadFormat == kCopyRawSub)
            params_.ReadFormat = kCopyRaw;
        ReadMarks();
    }

    void AddSession(int firstTrack, int lastTrack, bool lastSession) override
    {
        const bool firstSession = running_.IsZero();
        // A track of another mode than the one before it starts after a
        // pregap of its own, which the track before it does not hold.
        for (int t = firstTrack + 1; t <= lastTrack; ++t) {
            if (Track(t).mode != Track(t - 1).mode)
                Track(t - 1).size -= 150;
        }
        BurnItemList& items = SessionItems();
        // The catalogue number (two ADR 2 entries) comes first.
        if (mcn_.GetLength() == 13) {
            AddEntry(CueSheetEntry::MakeMCNEntry(mcn_.Left(7)), 0);
            AddEntry(CueSheetEntry::MakeMCNEntry(mcn_.Mid(7)), 0);
        }
        CueSheetEntry leadIn(Control(firstTrack), CueSheetEntry::kLeadInTrack, 0, kLeadInOutForm, 0);
        leadIn.SetMSF(running_);
        AddEntry(leadIn, 0);
        if (!firstSession)
            running_ += MSF(1, 0, 0);
        for (int t = firstTrack; t <= lastTrack; ++t) {
            const DrvLib::TrackLayout& track = Track(t);
            const TrackModeInfo mode = ModeOf(t);
            const std::uint8_t control = Control(t);
            const std::uint32_t parts = kRawLayout[track.mode][params_.ReadFormat];
            const DrvLib::CDTrackMarks& marks = Marks(t);
            if (marks.isrc.GetLength() == 12) {
                const auto number = static_cast<std::uint8_t>(t);
                AddEntry(CueSheetEntry(control, number, marks.isrc.Left(6)), 0);
                AddEntry(CueSheetEntry(control, number, marks.isrc.Mid(6)), 0);
            }
            const std::int32_t indexOne = track.startSector + kMSFOffset;
            const std::int32_t gap = indexOne - running_.ToFrames();
            if (gap < 0)
                throw KException(Result::GeneralError);
            if (gap != 0) {
                // The pregap as zero sectors in a form the recorder completes
                // into valid sectors of the track's kind.
                const std::uint8_t pregapForm = PregapForm(mode.dataForm);
                CueSheetEntry indexZero(control, static_cast<std::uint8_t>(t), 0, pregapForm, 0);
                indexZero.SetMSF(running_);
                AddEntry(indexZero, 0);
                if (FeedsPregaps())
                    items.Append(
                            CreatePregapItem(static_cast<std::uint32_t>(gap),
                                             static_cast<std::uint32_t>(CueSheetEntry::MainDataBytes(pregapForm))));
                running_ = MSFOfFrames(indexOne);
            } else if (const std::optional<std::int32_t> pregap = HeldPregap(t, firstTrack)) {
                // A pregap the source holds at the end of the track before:
                // its sectors are copied with that track's, under index 0.
                CueSheetEntry indexZero(control, static_cast<std::uint8_t>(t), 0, mode.dataForm, 0);
                indexZero.SetMSF(MSFOfFrames(*pregap + kMSFOffset));
                AddEntry(indexZero, parts);
            }
            CueSheetEntry indexOneEntry(control, static_cast<std::uint8_t>(t), 1, mode.dataForm, 0);
            indexOneEntry.SetMSF(running_);
            AddEntry(indexOneEntry, parts);
            // Indexes 2 and up, up to where the track's own sectors end (the
            // next track's pregap or the pregap the copy makes for it).
            const std::optional<std::int32_t> next = t < lastTrack ? HeldPregap(t + 1, firstTrack) : std::nullopt;
            const std::int32_t end = next.value_or(track.startSector + track.size);
            std::uint8_t index = 2;
            for (const std::int32_t position : marks.indexes) {
                if (position >= end)
                    break;
                CueSheetEntry entry(control, static_cast<std::uint8_t>(t), index++, mode.dataForm, 0);
                entry.SetMSF(MSFOfFrames(position + kMSFOffset));
                AddEntry(entry, parts);
            }
            running_ = MSFOfFrames(running_.ToFrames() + track.size);
            items.Append(SourceItem(t, mode.sectorSize));
        }
        CueSheetEntry leadOut(Control(lastTrack), CueSheetEntry::kLeadOutTrack, 1, kLeadInOutForm, 0);
        leadOut.SetMSF(running_);
        AddEntry(leadOut, 0);
        running_ += firstSession ? MSF(1, 30, 0) : MSF(0, 30, 0);
        EndSession(items, lastSession);
    }

    // What the source tells besides its tracks' starts: the catalogue
    // number and each track's flags, ISRC and index points. A track whose
    // record cannot be read is copied without them.
    void ReadMarks()
    {
        KString mcn;
        if (DrvLib::ReadDiscMCN(*source_, &mcn) == 0)
            mcn_ = mcn;
        marks_.assign(layout_.tracks.size(), {});
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            DrvLib::TrackInfo info;
            const int number = static_cast<int>(i + 1);
            if (const int code = DrvLib::GetTrackInfo(*source_, static_cast<std::int16_t>(number), &info,
                                                      DrvLib::TrackInfoFlags::kAll))
                KLogLevel(LogLevel::Warning, "Track %d cannot be described (%d): the copy gives its start only", number,
                          code);
            else
                marks_[i] = DrvLib::ReadCDTrackMarks(*source_, info);
        }
    }

    const DrvLib::CDTrackMarks& Marks(int track) const { return marks_.at(static_cast<std::size_t>(track - 1)); }

    // The control nibble of a track's entries: its kind and its flags.
    std::uint8_t Control(int track) const
    {
        return static_cast<std::uint8_t>(ModeOf(track).control | Marks(track).flags);
    }

    // Where the pregap of track t begins when the source holds it in the
    // sectors of the track before, of the same kind in the same session:
    // after that track's start, before t's.
    std::optional<std::int32_t> HeldPregap(int t, int firstTrack) const
    {
        const std::optional<std::int32_t>& pregap = Marks(t).pregap;
        if (t <= firstTrack || !pregap)
            return std::nullopt;
        const DrvLib::TrackLayout& before = Track(t - 1);
        if (before.mode != Track(t).mode || *pregap <= before.startSector ||
            before.startSector + before.size != Track(t).startSector || *pregap >= Track(t).startSector)
            return std::nullopt;
        return pregap;
    }

    TrackModeInfo ModeOf(int track) const { return GetTrackModeInfo(Track(track).mode, params_.ReadFormat); }

    // Pregap sectors carry no source data: a form whose zero host data the
    // recorder makes into a valid sector (audio silence, a Mode 1 or Mode 2
    // sector of zero user data).
    static std::uint8_t PregapForm(std::uint8_t form)
    {
        switch (DrvLib::KindOf(form)) {
        case DrvLib::DataFormKind::Mode1:
            return DrvLib::DataForm::kMode1;
        case DrvLib::DataFormKind::Mode2:
            return DrvLib::DataForm::kMode2;
        default:
            return DrvLib::DataForm::kAudio;
        }
    }

    MSF running_;
    KString mcn_;
    std::vector<DrvLib::CDTrackMarks> marks_;
};

// One session-at-once task per session.
class SessionAtOnceBuilder : public CDDAOBuilder {
protected:
    void AddEntry(const CueSheetEntry& entry, std::uint32_t) override { sheet_.Add(entry); }

    BurnItemList& SessionItems() override { return NewList(); }

    void EndSession(BurnItemList& items, bool lastSession) override
    {
        std::uint64_t bytes = 0;
        for (const auto& item : items)
            bytes += std::uint64_t{item->GetSectorCount()} * (params_.ReadFormat != kCopyUserData ? kBytes : kUserData);
        ICacher* cacher = CreateDataProjectCacher(kCopyCacheBytes, bytes, &items, sink_);
        tasks_->AddTask(CreateSAOJob(sheet_, cacher, SessionParams(lastSession), sink_));
        sheet_.Clear();
    }

private:
    CueSheet sheet_;
};

// Raw disc at once with sub-channel: every session in one task.
class CDDAO96Builder : public CDDAOBuilder {
protected:
    // Pregaps are composed by the raw writer, not fed.
    bool FeedsPregaps() const override { return false; }

    void AddEntry(const CueSheetEntry& entry, std::uint32_t sourceParts) override
    {
        RawCueEntry raw(entry);
        raw.sourceFlags = sourceParts;
        sessions_.back().push_back(raw);
    }

    BurnItemList& SessionItems() override
    {
        sessions_.emplace_back();
        if (items_ == nullptr)
            items_ = &NewList();
        return *items_;
    }

    void EndSession(BurnItemList&, bool) override {}

    void EndCopy() override
    {
        WriteParams params = writeParams_;
        params.finalize = finalizeLast_;
        ICacher* cacher = CreateDataProjectCacher(kCopyCacheBytes, items_->TotalSectors() * kBytes, items_, sink_);
        tasks_->AddTask(CreateRAWDAOTask(std::move(sessions_), cacher, params, sink_));
    }

private:
    std::vector<RAWDAOTask::Session> sessions_;
    BurnItemList* items_ = nullptr;
};

}  // namespace

TrackModeInfo GetTrackModeInfo(int mode, int readFormat)
{
    if (mode < 0 || mode > 2 || readFormat < 0 || readFormat > 2)
        throw KException(Result::GeneralError);
    namespace Form = DrvLib::DataForm;
    const std::uint32_t size = readFormat == kCopyRawSub ? DrvLib::CdSector::kWithSubchannelBytes : kBytes;
    switch (mode) {
    case DrvLib::kTrackModeAudio:
        return {0x00, Form::kAudio, size};
    case DrvLib::kTrackModeData:
        return readFormat == kCopyUserData ? TrackModeInfo{0x04, Form::kMode1, kUserData}
                                           : TrackModeInfo{0x04, Form::kMode1Raw, size};
    default:
        return {0x04, Form::kMode2Raw, size};
    }
}

DiscCopyProject::DiscCopyProject(std::unique_ptr<DrvLib::MMDevice> source, const CopyDiskParams& params,
                                 CallBacks* context)
    : IProject(context), params_(params), source_(std::move(source))
{
}

// The write tasks stop reading before the source and the items go: the
// session deletes the project only after its job has ended.
DiscCopyProject::~DiscCopyProject() = default;

int DiscCopyProject::ResetOptions() { return source_ ? 0 : Result::GeneralError; }

int DiscCopyProject::IsMediumSupported(MediumType medium)
{
    return medium.IsCD() || medium.IsDVD() || medium.IsBD() ? 1 : 0;
}

bool DiscCopyProject::WillEraseFirst(DrvLib::MMDevice& recorder)
{
    return ReadOptions().AutoErase == 1 && recorder.GetMediumType().IsRewritable();
}

int DiscCopyProject::Prepare(DrvLib::MMDevice* recorder)
{
    bool blank = false;
    if (recorder->GetMediumType().IsCD()) {
        blank = DrvLib::GetSessionCount(*recorder) == 0;
    } else {
        std::uint32_t address = 0;
        if (const int code = DrvLib::GetNextWritableAddress(*recorder, &address, GetLogger()))
            return code;
        blank = address == 0;
    }
    // A disc that is not blank is written only after an erase, which only a
    // rewritable medium allows.
    if (blank || WillEraseFirst(*recorder))
        return 0;
    GetLogger()->Log(LogLevel::Normal, KString("Error: Erase disc before writing."));
    return Result::SenseEraseDiscBeforeWriting;
}

int DiscCopyProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    try {
        if (!source_)
            return Result::GeneralError;
        const MediumType medium = source_->GetMediumType();
        std::unique_ptr<IDiscCopyBuilder> builder;
        if (medium.IsCD() && params_.CDCopyMethod == kCopyRawDiscAtOnce)
            builder = std::make_unique<CDDAO96Builder>();
        else if (medium.IsCD())
            builder = std::make_unique<SessionAtOnceBuilder>();
        else if (medium.IsDVD() || medium.IsBD())
            builder = std::make_unique<DVDBDBuilder>();
        else
            throw KException(Result::NotAllowed);
        DrvLib::MediaInfo info;
        DrvLib::GetMediaInfo(*source_, &info);
        const bool finalizeLast = info.discStatus == 2;
        const bool eraseFirst = WillEraseFirst(*recorder) && !DrvLib::IsDiscBlank(*recorder);
        itemLists_.clear();
        std::unique_ptr<TaskList> built(builder->RunDiscCopyBuilder(*source_, *recorder, params_, finalizeLast,
                                                                    eraseFirst, itemLists_, GetSDKContext()));
        delete *list;
        *list = built.release();
        return 0;
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         KString::FromFormat("Error: the disc copy cannot be laid out (%d)", e.GetCode()));
        return e.GetCode();
    }
}

}  // namespace Projects
