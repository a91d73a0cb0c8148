// api_bdr_session: one session of api_bdr_histories in a process of its own
// (BDRSessionProcess.h says how it is called), killed (SIGKILL) at the
// step's watched call of its burn on the image's folder and the files in it
// (HostileSystemCalls.h watches them); QLN_BDR_HISTORY_TRACE=1 prints each
// of those calls on stderr.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/tests/host/BDRHistoryModel.h"
#include "api/tests/host/BDRSessionProcess.h"

extern "C" {
#include "api/tests/host/HostileSystemCalls.h"
}

namespace {

using namespace bdrhistory;

std::string TextOfCode(int code)
{
    char text[512] = {};
    int length = sizeof text;
    GetText(code, text, &length);
    return text;
}

// The calls of the session's burn on the image's folder and the files in it
// (which the realpath watchedFolder names), counted: the killAtCall'th ends
// the process.
std::string watchedFolder;
std::uint32_t watchedCalls, killAtCall;

void CountCall(WatchedCall call, int descriptor, const char* name)
{
    const bool inFolder =
            descriptor >= 0 ? DescriptorIsIn(descriptor, watchedFolder.c_str())
                            : name != nullptr && std::strncmp(name, watchedFolder.c_str(), watchedFolder.size()) == 0;
    if (!inFolder)
        return;
    if (std::getenv("QLN_BDR_HISTORY_TRACE") != nullptr) {
        static const char* const kCalls[] = {"open",  "sync",     "place",    "rename",
                                             "write", "truncate", "allocate", "unlink"};
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        (void)!readlink(link.c_str(), target, sizeof target - 1);
        std::fprintf(stderr, "call %u: %s %s %s\n", watchedCalls + 1, kCalls[call], target,
                     name != nullptr ? name : "");
    }
    if (++watchedCalls == killAtCall)
        kill(getpid(), SIGKILL);
}

// The session as a host that starts afresh runs it: the image's last session
// continued, or (where the image records none) a new disc of UDF 2.60. The
// log goes to log.
Report Session(const std::string& image, const Step& step, const std::string& sources, const std::string& log)
{
    Report r;
    RefusePlacingWithoutReplacing(step.noLink ? 1 : 0);
    Host host;
    if (!host.Started() || SetImageFilePath(image.c_str()) != 0) {
        std::snprintf(r.text, sizeof r.text, "the session could not be started");
        return r;
    }
    // A blank BD-R (no image yet, or one whose side file records no
    // session) is continued as an empty project: its first session is of
    // UDF 2.60.
    r.continued = CreateProject(QLN_PROJECT_BLURAY, 0);
    if (r.continued != 0 && r.continued != kFileExists)
        r.created = CreateProject(QLN_PROJECT_BLURAY, -1);
    UDFOptionsShort udf;
    if (GetUDFOptions(&udf) == 0 && udf.Revision != 0x0260)
        SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0);
    ProjectOptions options;
    GetOptions(&options);
    options.VerifyAfterBurn = 0;
    options.EjectAfterBurn = 0;
    SetOptions(options);
    for (const Op& op : step.ops) {
        // Whatever the project holds of that name goes (an added file of a
        // name a history replayed holds already replaces it).
        const RemoveFileParams remove{op.name.c_str(), "\\", {}};
        RemoveFile(remove);
        if (op.kind != '-') {
            const std::string source = sources + "/" + op.name;
            const AddFileParams add{source.c_str(), "\\", op.name.c_str(), 0, 0, {}};
            AddFile(add);
        }
    }
    r.prepared = Prepare();
    if (r.prepared == 0) {
        char folder[PATH_MAX];
        watchedFolder = realpath(fs::path(image).parent_path().c_str(), folder) != nullptr ? folder : "";
        killAtCall = step.kill;
        WatchCalls(CountCall);
        r.burned = Burn();
        const std::string error = r.burned == 0 ? host.WaitForJob() : "";
        WatchCalls(nullptr);
        std::snprintf(r.text, sizeof r.text, "%s", error.c_str());
        if (r.burned == 0)
            r.done = error.empty() ? 0 : error.rfind(TextOfCode(kFileExists), 0) == 0 ? kFileExists : -1;
        r.calls = watchedCalls;
    }
    SaveLogToFile(log.c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s IMAGE SOURCES LOG STEP (its report on descriptor %d)\n", argv[0],
                     kReportDescriptor);
        return 2;
    }
    const Report r = Session(argv[1], Step::Parse(argv[4]), argv[2], argv[3]);
    // Ended at once, as a killed session ends: the leak check of the whole
    // program at its exit would cost more than many a session.
    _exit(write(kReportDescriptor, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 3);
}
