// api_bdr_session: one session of api_bdr_histories in a process of its own
// (BDRSessionProcess.h says how it is called), killed (SIGKILL) at the
// step's watched call of its burn on the image's folder and the files in it
// (HostileSystemCalls.h watches them), its pair renamed or replaced by a copy
// of itself at another, held at another while the session started with it
// runs; QLN_BDR_HISTORY_TRACE=1 prints each of those calls on stderr.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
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
// the process; before the changeAtCall'th the image and its side file
// (pair[0] and pair[1]) are renamed to renamed[0] and renamed[1] in their
// folder, or the image (and, where copied is "pair", its side file) copied
// beside itself and renamed over itself, as a sync or backup tool replaces
// a file (what that call is told into changedAt); at the holdAtCall'th the
// session waits on kHoldDescriptor. Which calls may change what the folder
// holds goes into changes.
std::string watchedFolder, pair[2], renamed[2], copied;
std::uint32_t watchedCalls, killAtCall, changeAtCall, holdAtCall;
char changedAt[300];
bool changes[sizeof Report::changes];
const char* const kCalls[] = {"open", "sync", "place", "rename", "write", "truncate", "allocate", "unlink"};

void ChangePair()
{
    for (int i = 0; i < 2; ++i) {
        if (copied.empty())
            (void)!rename(pair[i].c_str(), renamed[i].c_str());
        else if (i == 0 || copied == "pair") {
            const std::string copy = pair[i] + ".copy";
            if (CopyKeepingHoles(pair[i], copy))
                (void)!rename(copy.c_str(), pair[i].c_str());
        }
    }
}

// Whether the call may change what the folder holds (an open, once made:
// where it leaves an empty file, which it may have made).
bool Changes(WatchedCall call, int descriptor)
{
    struct stat info;
    if (call == kCallOpen)
        return descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    return call != kCallSync && call != kCallRename;
}

void CountCall(WatchedCall call, int descriptor, const char* name)
{
    const bool inFolder =
            descriptor >= 0 ? DescriptorIsIn(descriptor, watchedFolder.c_str())
                            : name != nullptr && std::strncmp(name, watchedFolder.c_str(), watchedFolder.size()) == 0;
    if (!inFolder)
        return;
    if (std::getenv("QLN_BDR_HISTORY_TRACE") != nullptr) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        (void)!readlink(link.c_str(), target, sizeof target - 1);
        std::fprintf(stderr, "call %u: %s %s %s\n", watchedCalls + 1, kCalls[call], target,
                     name != nullptr ? name : "");
    }
    if (++watchedCalls == changeAtCall) {
        std::snprintf(changedAt, sizeof changedAt, "%s %s", kCalls[call], name != nullptr ? name : "");
        ChangePair();
    }
    if (watchedCalls == holdAtCall) {
        char byte = 'h';
        (void)!write(kHoldDescriptor, &byte, 1);
        (void)!read(kHoldDescriptor, &byte, 1);
    }
    if (watchedCalls <= sizeof changes)
        changes[watchedCalls - 1] = Changes(call, descriptor);
    if (watchedCalls == killAtCall)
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
        changeAtCall = step.changeAt;
        holdAtCall = step.holdAt;
        copied = step.copied;
        const fs::path to = fs::path(image).parent_path() / step.path;
        pair[0] = image;
        pair[1] = fs::path(image).replace_extension(".bdi").string();
        renamed[0] = to.string();
        renamed[1] = fs::path(to).replace_extension(".bdi").string();
        WatchCalls(CountCall);
        r.burned = Burn();
        const std::string error = r.burned == 0 ? host.WaitForJob() : "";
        WatchCalls(nullptr);
        std::snprintf(r.text, sizeof r.text, "%s", error.c_str());
        if (r.burned == 0)
            r.done = error.empty() ? 0 : error.rfind(TextOfCode(kFileExists), 0) == 0 ? kFileExists : -1;
        r.calls = watchedCalls;
        std::snprintf(r.changedAt, sizeof r.changedAt, "%s", changedAt);
        std::memcpy(r.changes, changes, sizeof changes);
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
