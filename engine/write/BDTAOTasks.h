// Track-at-once writing on Blu-ray: BD-R in sequential recording and BD-RE.
// The write parameters page keeps the recorder's settings (only the common
// fields are set); data goes out in 32-sector packets.
#pragma once

#include "engine/write/DVDTAOTask.h"

namespace Projects {

class BDTAOTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    void FillWriteParams(bool, bool, bool, MediumType, DrvLib::WriteParametersPage&) override {}
};

// BD-R: WRITE(12) with the streaming bits set when the recorder may write
// without verification (SVNR of its BD Write feature); the session is closed,
// or the disc finalized.
class BDRTask : public BDTAOTask {
public:
    using BDTAOTask::BDTAOTask;

    bool GetWithoutVerify() const { return withoutVerify_; }

protected:
    bool SendWrite(std::uint32_t lba, std::uint32_t count, std::uint8_t* data, std::uint32_t bytes) override;
    void CloseMedium() override;
    int BufferPollInterval(std::uint32_t) override { return 30; }
    void PrepareTrack(std::uint32_t speed) override;

private:
    bool withoutVerify_ = false;
};

// BD-RE: formatted first when the disc is empty; nothing to close.
class BDRETask : public BDTAOTask {
public:
    using BDTAOTask::BDTAOTask;

protected:
    void CheckMedium() override;
    void CloseMedium() override {}
    int BufferPollInterval(std::uint32_t) override { return 10; }

private:
    void LogDiscInformation();
};

}  // namespace Projects
