/*
 * Turns a project type code into a constructed project through a table of maker functions indexed
 * by that code. CreateProjectByType turns away codes that have no maker and hands the others to
 * ConstructProject, which changes a KException or standard exception into a log line and a null
 * result. The caller sees the same null for each of these failures; the log line tells them apart.
 */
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

// The project classes by type code. QLN_PROJECT_VIDEO_CD and
// QLN_PROJECT_SUPER_VIDEO_CD are the Video CD project family
// (CreateVCDProject with the flag 0 and 1).
constexpr ProjectMaker kMakers[QLN_PROJECT_TYPE_COUNT] = {
        CreateAudioProject,         // QLN_PROJECT_AUDIO
        CreateCUEProject,           // QLN_PROJECT_CUE
        CreateISOProject,           // QLN_PROJECT_ISO
        CreateVideoCDProject,       // QLN_PROJECT_VIDEO_CD
        CreateSuperVideoCDProject,  // QLN_PROJECT_SUPER_VIDEO_CD
        CreateDVDVideoProject,      // QLN_PROJECT_DVD_VIDEO
        CreateUDFProject,           // QLN_PROJECT_UDF
        CreateISOUDFProject,        // QLN_PROJECT_ISO_UDF
        CreateBlurayProject,        // QLN_PROJECT_BLURAY
        CreateMixedModeProject,     // QLN_PROJECT_MIXED_MODE
        CreateRAWProject,           // QLN_PROJECT_RAW
};

// Gives the failure paths a logger even when the caller passed no context.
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
    // Must come before the table is read: type is used as the index, so -1 or
    // QLN_PROJECT_TYPE_COUNT would reach outside kMakers.
    if (type < 0 || type >= QLN_PROJECT_TYPE_COUNT) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: unknown project type %d.", type);
        return nullptr;
    }
    // The table's size is fixed by QLN_PROJECT_TYPE_COUNT, so a code added without a maker at the
    // end leaves a null slot, which is caught here instead of being called.
    if (kMakers[type] == nullptr) {
        LoggerOf(context)->LogFormat(LogLevel::Normal, "Error: project type %d is not available.", type);
        return nullptr;
    }
    return ConstructProject(kMakers[type], context);
}
