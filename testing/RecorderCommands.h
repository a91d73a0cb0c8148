// RecorderCommands: the MMC command set of the emulated drive: it keeps the
// drive's state (medium, tray, lock, mode pages, speeds, long operations,
// unit attention) and answers one command block at a time.
//
// Long operations (FORMAT UNIT, BLANK, CLOSE TRACK/SESSION and SYNCHRONIZE
// CACHE with the immediate bit) take effect at once but keep the drive busy
// for DriveModel::progressSteps polls: meanwhile commands are refused with
// NOT READY, LOGICAL UNIT NOT READY (04/04 format, 04/07 blank or close,
// 04/08 flush) and the progress indication of SPC-4 4.5.2.4.3; REQUEST SENSE
// answers NO SENSE with the same ASC and progress.
#pragma once

#include "platform/RecorderBackend.h"
#include "testing/DriveModel.h"
#include "testing/EmulatedMedium.h"
#include "testing/ModePages.h"
#include "testing/ScsiReply.h"
#include "testing/SectorTransfer.h"
#include "testing/SpeedTable.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Testing {

// One command in flight.
struct CommandState {
    const uint8_t* cdb = nullptr;
    size_t cdbLength = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    Platform::DataDirection direction = Platform::DataDirection::None;
    // Result.
    std::optional<SenseCode> sense;
    std::optional<uint16_t> progress;  // sense-key specific progress indication
    uint32_t moved = 0;                // bytes of the data phase really moved
};

class RecorderCommands {
public:
    explicit RecorderCommands(DriveModel model);

    const DriveModel& GetModel() const { return model_; }

    void InsertMedium(std::unique_ptr<EmulatedMedium> medium, bool unitAttention);
    std::unique_ptr<EmulatedMedium> RemoveMedium();
    EmulatedMedium* GetMedium() { return medium_.get(); }
    bool IsTrayOpen() const { return trayOpen_; }
    bool IsMediumLocked() const { return locked_; }
    bool IsBusy() const { return pending_.has_value(); }

    void Run(CommandState& command);

    // What a well-formed request of this command block looks like (for the
    // strict mode): its data direction and transfer length; nullopt when the
    // command has no length to compare.
    struct Expectation {
        Platform::DataDirection direction;
        std::optional<uint32_t> length;
    };
    std::optional<Expectation> Expect(const uint8_t* cdb, size_t cdbLength) const;

    // Name of an opcode for logs ("" when unknown).
    static const char* NameOf(uint8_t opcode);

private:
    struct Pending {
        SenseCode code;
        int left;
        int total;
    };
    struct Entry;
    static const Entry* Find(uint8_t opcode);

    bool CheckMedium(CommandState& c);
    void StartLongOperation(const SenseCode& code, bool immediate);
    void Reply(CommandState& c, const ReplyBuffer& reply, uint32_t allocation);
    void Fail(CommandState& c, const SenseCode& code) { c.sense = code; }
    bool Result(CommandState& c, const MmcResult& r);
    uint32_t ParameterBytes(const CommandState& c, uint32_t field) const;

    void TestUnitReady(CommandState& c);
    void Good(CommandState& c);
    void RequestSense(CommandState& c);
    void FormatUnit(CommandState& c);
    void Inquiry(CommandState& c);
    void StartStop(CommandState& c);
    void PreventAllow(CommandState& c);
    void ReadFormatCapacities(CommandState& c);
    void ReadCapacity(CommandState& c);
    void Read(CommandState& c);
    void Write(CommandState& c);
    void SynchronizeCache(CommandState& c);
    void ReadSubChannel(CommandState& c);
    void ReadToc(CommandState& c);
    void GetConfiguration(CommandState& c);
    void EventStatus(CommandState& c);
    void ReadDiscInformation(CommandState& c);
    void ReadTrackInformation(CommandState& c);
    void ReserveTrack(CommandState& c);
    void ModeSelect(CommandState& c);
    void ModeSense(CommandState& c);
    void CloseTrackSession(CommandState& c);
    void ReadBufferCapacity(CommandState& c);
    void SendCueSheet(CommandState& c);
    void Blank(CommandState& c);
    void SendKey(CommandState& c);
    void ReportKey(CommandState& c);
    void GetPerformance(CommandState& c);
    void ReadDiscStructure(CommandState& c);
    void SetStreaming(CommandState& c);
    void SetCdSpeed(CommandState& c);
    void MechanismStatus(CommandState& c);
    void ReadCd(CommandState& c);

    DriveModel model_;
    std::unique_ptr<EmulatedMedium> medium_;
    ModePages pages_;
    SpeedTable speeds_;
    SectorTransfer transfer_;
    std::optional<Pending> pending_;
    std::optional<SenseCode> unitAttention_;
    uint8_t mediaEvent_ = 0;  // GESN media event code to report once
    bool trayOpen_ = false;
    bool locked_ = false;
};

}  // namespace Testing
