// JobFlags: what a job does besides its tasks, chosen by the project that
// builds the job.
#pragma once

struct JobFlags {
    bool eject = false;     // eject the medium once the job succeeded
    bool verify = false;    // run the verifier after the tasks
    bool testBurn = false;  // the recorder only simulates the write
};
