#include "projects/core/ProjectFactory.h"

#include <exception>

#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "projects/audio/AudioProject.h"
#include "projects/bluray/BlurayProject.h"
#include "projects/cue/CUEProject.h"
#include "projects/dvdvideo/DVDVideoProject.h"
#include "projects/iso/ISOProject.h"
#include "projects/mixed/MixedModeProject.h"
#include "projects/raw/RAWProject.h"
#include "projects/udf/ISOUDFProject.h"
#include "projects/udf/UDFProject.h"
#include "projects/vcd/VCDProjectBase.h"

namespace Projects {

namespace {

// The project classes by type code. Types 3 and 4 are the Video CD project
// family (CreateVCDProject with the flag 0 and 1).
constexpr ProjectMaker kMakers[kProjectTypeCount] = {
        CreateAudioProject,         // 0 AudioProject
        CreateCUEProject,           // 1 CUEProject
        CreateISOProject,           // 2 ISOProject
        CreateVideoCDProject,       // 3 VCDProject
        CreateSuperVideoCDProject,  // 4 SVCDProject
        CreateDVDVideoProject,      // 5 DVDVideoProject
        CreateUDFProject,           // 6 UDFProject
        CreateISOUDFProject,        // 7 ISOUDFProject
        CreateBlurayProject,        // 8 BlurayProject
        CreateMixedModeProject,     // 9 MixedModeProject
        CreateRAWProject,           // 10 RAWProject
};

ILogger* LoggerOf(CallBacks* context) { return context != nullptr ? context->GetLogger() : KLogger::Instance(); }

}  // namespace

std::unique_ptr<IProject> ConstructProject(ProjectMaker maker, CallBacks* context)
{
    try {
        return maker(context);
    } catch (const KException& e) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: the project could not be created (%d).", e.GetCode());
    } catch (const std::exception& e) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: the project could not be created (%s).", e.what());
    }
    return nullptr;
}

}  // namespace Projects

std::unique_ptr<Projects::IProject> CreateProjectByType(int type, CallBacks* context)
{
    using namespace Projects;
    if (type < 0 || type >= kProjectTypeCount) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: unknown project type %d.", type);
        return nullptr;
    }
    if (kMakers[type] == nullptr) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: project type %d is not available.", type);
        return nullptr;
    }
    return ConstructProject(kMakers[type], context);
}
