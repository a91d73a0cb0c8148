/*
 * Writes one log block that describes the operating system and the processors. The system's names
 * come from uname, whose machine field is then looked up in a fixed table for the architecture and
 * processor type.
 */
#include "foundation/SystemInformation.h"

#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

#include "foundation/ILogger.h"

namespace {

struct MachineNames {
    const char* machine;  // uname's machine field
    const char* architecture;
    const char* processorType;
};

const MachineNames kMachines[] = {
        {"x86_64", "AMD64", "AMD X8664"}, {"ia64", "IA64", "IA64"},    {"i386", "IA32", "386"},
        {"i486", "IA32", "486"},          {"i586", "IA32", "Pentium"}, {"i686", "IA32", "Pentium"},
};

// Compares the whole string, case included. The result points into the static table, so nobody
// frees it; a machine not listed, such as "aarch64", gives null and is logged as unknown.
const MachineNames* FindMachine(const char* machine)
{
    for (const MachineNames& names : kMachines) {
        if (std::strcmp(names.machine, machine) == 0)
            return &names;
    }
    return nullptr;
}

}  // namespace

void LogSystemInformation(ILogger* logger)
{
    logger->BeginBlock(LogLevel::Normal, "System information");
    utsname system;
    // Both branches fall through to EndBlock, so the block opened above is closed even when uname
    // fails.
    if (uname(&system) != 0) {
        logger->Log(LogLevel::Normal, "Error getting OS Version");
    } else {
        logger->LogFormat(LogLevel::Normal, "%s %s %s %s", system.sysname, system.release, system.version,
                          system.machine);
        const MachineNames* names = FindMachine(system.machine);
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf reports failure as -1, which is logged as 0 CPUs.
        logger->LogFormat(LogLevel::Normal, "Processor: %d CPU(s), architecture: %s, processor type: %s",
                          static_cast<int>(processors < 0 ? 0 : processors),
                          names != nullptr ? names->architecture : "Unknown architecture",
                          names != nullptr ? names->processorType : "Unknown processor");
    }
    logger->EndBlock(LogLevel::Normal);
}
