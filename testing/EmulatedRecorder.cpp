// EmulatedRecorder: faults, log and strict checks around the command set.
#include "testing/EmulatedRecorder.h"
#include "testing/support/TestText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Testing {

using Platform::DataDirection;
using Platform::ScsiCommand;
using Platform::ScsiOutcome;

namespace {

// Command blocks in the log: "2A 00 00 ...".
constexpr qlntest::HexForm kCdbHex{.upper = true, .separator = " "};

const char* DirectionText(DataDirection d)
{
    return d == DataDirection::FromDevice ? "in" : d == DataDirection::ToDevice ? "out" : "none";
}

// Builds fixed-format sense data. Byte 7 counts the bytes that follow it, so 8 + 10 gives the 18
// set as length. With progress, the top bit of byte 15 marks bytes 16 and 17 as valid.
void SetSense(ScsiOutcome& outcome, const SenseCode& code, const std::optional<uint16_t>& progress)
{
    outcome.senseLength = 18;
    outcome.sense[0] = 0x70;
    outcome.sense[2] = code.key;
    outcome.sense[7] = 10;
    outcome.sense[12] = code.asc;
    outcome.sense[13] = code.ascq;
    if (progress) {
        outcome.sense[15] = 0x80;
        StoreBE16(outcome.sense + 16, *progress);
    }
}

}  // namespace

// Gives the command block in hex, direction and length, then after the arrow the status, host and
// target status and the sense as key/ASC/ASCQ.
std::string LoggedCommand::ToText() const
{
    char tail[64];
    std::snprintf(tail, sizeof tail, " %s %u -> %u %u %u %02X/%02X/%02X", DirectionText(direction), transferLength,
                  outcome.status, outcome.hostStatus, outcome.targetStatus, outcome.SenseKey(), outcome.Asc(),
                  outcome.Ascq());
    return qlntest::Hex(cdb.data(), cdb.size(), kCdbHex) + tail;
}

EmulatedRecorder::EmulatedRecorder(DriveModel model) : commands_(std::move(model)) {}

EmulatedMedium& EmulatedRecorder::InsertMedium(MediumKind kind, uint32_t capacity, bool unitAttention)
{
    // No lock is taken here, because the other overload takes it and std::mutex must not be locked
    // twice by one thread.
    return InsertMedium(std::make_unique<EmulatedMedium>(kind, capacity), unitAttention);
}

EmulatedMedium& EmulatedRecorder::InsertMedium(std::unique_ptr<EmulatedMedium> medium, bool unitAttention)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Taken before the move, which leaves medium empty. The object is owned by commands_ from then
    // on, so the reference does not keep it alive.
    EmulatedMedium& ref = *medium;
    commands_.InsertMedium(std::move(medium), unitAttention);
    return ref;
}

std::unique_ptr<EmulatedMedium> EmulatedRecorder::RemoveMedium()
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.RemoveMedium();
}

// The lock covers the lookup, not what the caller then does with the medium.
EmulatedMedium* EmulatedRecorder::GetMedium()
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.GetMedium();
}

// Faults are tried in the order they were added, so an earlier one wins when several match a
// command.
void EmulatedRecorder::InjectFault(const Fault& fault)
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back(fault);
}

void EmulatedRecorder::ClearFaults()
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.clear();
}

// Returns a copy, so a test can walk through it while other threads go on sending commands.
std::vector<LoggedCommand> EmulatedRecorder::GetLog() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

void EmulatedRecorder::ClearLog()
{
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

void EmulatedRecorder::SetStrict(bool strict)
{
    std::lock_guard<std::mutex> guard(lock_);
    strict_ = strict;
}

std::vector<std::string> EmulatedRecorder::GetStrictViolations() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return violations_;
}

bool EmulatedRecorder::IsBusy() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.IsBusy();
}

bool EmulatedRecorder::IsTrayOpen() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.IsTrayOpen();
}

bool EmulatedRecorder::IsMediumLocked() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_.IsMediumLocked();
}

void EmulatedRecorder::SetMediaChangeNotification(bool enable)
{
    std::lock_guard<std::mutex> guard(lock_);
    mediaChangeNotification_ = enable;
}

bool EmulatedRecorder::GetMediaChangeNotification() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return mediaChangeNotification_;
}

// Gives 0 when the recorder is free or already held by the same holder, and 183 when someone else
// has it. Holders are compared by address, and uses are not counted: one release ends it however
// often it was taken.
int EmulatedRecorder::TakeExclusiveUse(const void* holder)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (exclusiveHolder_ && exclusiveHolder_ != holder)
        return 183;
    exclusiveHolder_ = holder;
    return 0;
}

// A release by anyone but the current holder changes nothing.
void EmulatedRecorder::ReleaseExclusiveUse(const void* holder)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (exclusiveHolder_ == holder)
        exclusiveHolder_ = nullptr;
}

// Finds the first fault that applies and counts down skip on the way. The caller holds the lock
// and has checked the command block. The pointer leads into faults_ and is valid until that list
// changes.
Fault* EmulatedRecorder::MatchFault(const uint8_t* cdb, size_t length)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->anyOpcode && it->opcode != cdb[0])
            continue;
        // With blocks at 0 the address does not matter. Otherwise the ranges must overlap: a fault
        // on 10 blocks at 100 is missed by 4 blocks at 96, which end before 100, but hit by 5.
        // Commands without an address or block count do not match.
        if (it->blocks > 0) {
            const uint32_t first = CommandLba(cdb, length);
            const uint32_t count = CommandTransferBlocks(cdb, length);
            if (first == kNoField || count == kNoField || uint64_t{first} + count <= it->lba ||
                first >= uint64_t{it->lba} + it->blocks)
                continue;
        }
        // A skip of 2 lets two matching commands pass and fires on the third. While a fault is
        // being skipped, later ones in the list can still match.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        return &*it;
    }
    return nullptr;
}

// Compares length and direction with what the command block asks for. A mismatch is kept as text
// for GetStrictViolations, and the false result makes Run refuse the command.
bool EmulatedRecorder::CheckStrict(const ScsiCommand& command)
{
    std::optional<RecorderCommands::Expectation> expected = commands_.Expect(command.cdb, command.cdbLength);
    if (!expected)
        return true;
    std::string problem;
    // Without data the direction has no meaning, so it counts as None whatever the caller passed.
    const DataDirection direction = command.transferLength == 0 ? DataDirection::None : command.direction;
    // The direction is examined once the length fits, so a command adds at most one violation.
    if (expected->length && *expected->length != command.transferLength) {
        problem = "transfer length " + std::to_string(command.transferLength) + " but the command block asks for " +
                  std::to_string(*expected->length);
    } else if (direction != expected->direction) {
        problem = std::string("direction ") + DirectionText(direction) + " but the command wants " +
                  DirectionText(expected->direction);
    }
    if (problem.empty())
        return true;
    violations_.push_back(std::string(RecorderCommands::NameOf(command.cdb[0])) + " [" +
                          qlntest::Hex(command.cdb, command.cdbLength, kCdbHex) + "]: " + problem);
    return false;
}

ScsiOutcome EmulatedRecorder::Execute(std::initializer_list<uint8_t> cdb, void* data, uint32_t length,
                                      DataDirection direction, uint32_t timeoutMs)
{
    // ScsiCommand holds just a pointer to the command block, so this vector has to live until
    // Execute returns.
    std::vector<uint8_t> bytes(cdb);
    ScsiCommand command;
    command.cdb = bytes.data();
    command.cdbLength = static_cast<uint8_t>(bytes.size());
    command.data = data;
    command.transferLength = length;
    command.direction = direction;
    command.timeoutMs = timeoutMs;
    return Execute(command);
}

void EmulatedRecorder::SetWriteHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(lock_);
    writeHook_ = std::move(hook);
}

void EmulatedRecorder::SetReadHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(lock_);
    readHook_ = std::move(hook);
}

ScsiOutcome EmulatedRecorder::Execute(const ScsiCommand& command)
{
    const uint8_t opcode = command.cdb && command.cdbLength > 0 ? command.cdb[0] : 0;
    // WRITE (10) and WRITE (12) call the write hook; READ (10), READ (12) and READ CD call the
    // read hook.
    const bool writes = opcode == 0x2A || opcode == 0xAA;
    const bool reads = opcode == 0x28 || opcode == 0xA8 || opcode == 0xBE;
    if (writes || reads) {
        std::function<void()> hook;
        {
            // The hook is copied under the lock but called without it, so it may use this recorder
            // itself, for example to inject a fault that already hits the current command. Calling
            // it under the lock would deadlock.
            std::lock_guard<std::mutex> guard(lock_);
            hook = writes ? writeHook_ : readHook_;
        }
        if (hook)
            hook();
    }
    // Held from running the command to logging it, so the log has the order in which commands ran.
    std::lock_guard<std::mutex> guard(lock_);
    ScsiOutcome outcome = Run(command);
    LoggedCommand entry;
    // At most 16 bytes are logged, so a command with a wrong length, which Run refuses, still gets
    // an entry.
    if (command.cdb)
        entry.cdb.assign(command.cdb, command.cdb + std::min<size_t>(command.cdbLength, 16));
    entry.direction = command.direction;
    entry.transferLength = command.transferLength;
    entry.outcome = outcome;
    entry.thread = std::this_thread::get_id();
    log_.push_back(std::move(entry));
    return outcome;
}

ScsiOutcome EmulatedRecorder::Run(const ScsiCommand& command)
{
    ScsiOutcome outcome;
    auto refuse = [&outcome](uint8_t host, int error) {
        outcome.status = ScsiOutcome::kFailed;
        outcome.hostStatus = host;
        outcome.osError = error;
        return outcome;
    };
    const bool validCdb = command.cdb && (command.cdbLength == 6 || command.cdbLength == 10 ||
                                          command.cdbLength == 12 || command.cdbLength == 16);
    // Malformed commands are turned away before MatchFault, so they do not use up a fault's skip
    // or count.
    if (!validCdb || (command.transferLength != 0 && !command.data) ||
        (command.transferLength != 0 && command.direction == DataDirection::None))
        return refuse(ScsiOutcome::kHostError, EINVAL);

    CommandState state;
    state.cdb = command.cdb;
    state.cdbLength = command.cdbLength;
    state.data = static_cast<uint8_t*>(command.data);
    state.length = command.transferLength;
    state.direction = command.transferLength ? command.direction : DataDirection::None;

    Fault* fault = MatchFault(command.cdb, command.cdbLength);
    std::optional<Fault> fired;
    if (fault) {
        // Copied, because the entry may be erased next. A count of 2 fires twice and is then
        // removed; a count of 0 stays until ClearFaults.
        fired = *fault;
        if (fault->count > 0 && --fault->count == 0)
            faults_.erase(faults_.begin() + (fault - faults_.data()));
    }
    // Busy, timeout and transport faults return before commands_.Run, so the command has no effect
    // on the medium.
    if (fired && fired->kind == FaultKind::Busy) {
        outcome.status = ScsiOutcome::kFailed;
        outcome.targetStatus = ScsiOutcome::kScsiBusy;
        return outcome;
    }
    if (fired && fired->kind == FaultKind::Timeout)
        return refuse(ScsiOutcome::kHostTimedOut, 0);
    if (fired && fired->kind == FaultKind::TransportError)
        return refuse(ScsiOutcome::kHostError, EIO);

    std::vector<uint8_t> scratch;
    const bool shortTransfer = fired && fired->kind == FaultKind::ShortTransfer;
    if (shortTransfer) {
        // A shortened read runs in full into a scratch buffer, so the caller's memory beyond the
        // cut stays untouched. A shortened write hands the command less data from the start.
        if (state.direction == DataDirection::FromDevice) {
            scratch.resize(state.length);
            state.data = scratch.data();
        } else {
            state.length = std::min(state.length, fired->bytes);
        }
    }

    // A strict violation comes before an injected sense, and in both cases the command does not
    // run. Sense key 1, recovered error, is left out here because such a command still has to do
    // its work.
    if (strict_ && !CheckStrict(command))
        state.sense = Sense::kInvalidFieldInCdb;
    else if (fired && fired->kind == FaultKind::Sense && fired->sense.key != 0x01)
        state.sense = fired->sense;
    else
        commands_.Run(state);

    if (shortTransfer && command.direction == DataDirection::FromDevice) {
        // A read of 4096 bytes cut to 2048 copies 2048 and reports a residual of 2048.
        state.moved = std::min(state.moved, fired->bytes);
        std::memcpy(command.data, scratch.data(), state.moved);
    }
    // The injected recovered error is added only if the command produced no sense of its own,
    // which would otherwise be hidden.
    if (fired && fired->kind == FaultKind::Sense && fired->sense.key == 0x01 && !state.sense)
        SetSense(outcome, fired->sense, std::nullopt);  // recovered: completed, sense kept
    // Sense with key 1 still counts as completed; other keys turn the result into a check
    // condition.
    if (state.sense && state.sense->key != 0x01) {
        outcome.status = ScsiOutcome::kFailed;
        outcome.targetStatus = ScsiOutcome::kScsiCheckCondition;
        SetSense(outcome, *state.sense, state.progress);
    } else {
        outcome.status = ScsiOutcome::kCompleted;
        if (state.sense)
            SetSense(outcome, *state.sense, state.progress);
    }
    // The residual of a read is what was asked for minus what arrived. Limiting moved to the
    // requested length keeps the unsigned subtraction from wrapping.
    if (command.direction == DataDirection::FromDevice)
        outcome.residual = command.transferLength - std::min(state.moved, command.transferLength);
    else if (shortTransfer)
        outcome.residual = command.transferLength - state.length;
    return outcome;
}

}  // namespace Testing
