// Prepare2ndSessionTask: the job step between the two writes of a compressed
// ISO 9660 project. Once the file data are on the disc their sizes are
// known; the step lays the file-system structures out again with those
// sizes, at the address where the second write will put them.
//
// Runs on the job thread; it changes the project's main image and file nodes
// while the session refuses every other use of the project.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/jobs/ITask.h"

class ILogger;

namespace Projects {

class ISOProject;

class Prepare2ndSessionTask : public ITask {
public:
    // start: where the structures go; -1 asks the recorder for its next
    // writable address when the step runs.
    Prepare2ndSessionTask(ISOProject* project, std::int32_t start, ILogger* logger)
        : project_(project), start_(start), logger_(logger)
    {
    }

    // Waits for the recorder, finds the address and relocates the
    // structures: 0 or the failing step's code.
    int Run(DrvLib::MMDevice* device) override;
    bool HasChangedMedium() override { return false; }
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

private:
    ISOProject* project_;  // not owned
    std::int32_t start_;
    ILogger* logger_;
    std::atomic<bool> aborted_{false};
};

}  // namespace Projects
