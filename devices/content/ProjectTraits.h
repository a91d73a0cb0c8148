// ProjectTraits: what the library asks of a project type, one row per type
// code of records/ProjectTypes.h. Code asks the row, never the number. The
// table sits here, below the projects, because the image recorders and the
// check of a disc's track content ask it as well as the session and the
// dialogs.
#pragma once

#include <cstdint>

#include "devices/content/TrackContent.h"
#include "records/ProjectTypes.h"

namespace DrvLib {

// The recorder a new image of the project gets in place of the one of the
// medium (CreateProjectImageDevice): CD image recorders of the project's
// own, each writing a BIN with its cue sheet beside it.
enum class ProjectImageRecorder : std::uint8_t {
    Medium,     // the medium's image recorder (CreateImageDevice)
    Audio,      // CDAudioImageDevice
    VideoCD,    // CDVCDImageDevice
    MixedMode,  // CDMixedModeImageDevice
};

struct ProjectTraits {
    int type;  // the QLN_PROJECT_ code of the row
    ProjectImageRecorder imageRecorder;
    // The file systems the project writes as far as a session it continues
    // or takes over must hold them (ExpectedTrackContent); kContentUnknown:
    // none are asked for.
    ContentKind continuedContent;
    // CreateProject with a session number takes that session of the disc
    // into the new project.
    bool importsSession;
    // The project keeps the UDF options it is made with: the settings show
    // them without letting them change (DVD-Video).
    bool fixedUDFOptions;
    // The UDF options may let the project write to DVD media as well
    // (AllowDVDMedia of the Blu-ray project).
    bool dvdMediaOnRequest;
    // The project writes a CD by cue sheet or track at once, whose program
    // area its times address: the blank CD of its image recorder holds
    // kLargestCDProgram sectors (a data image has no capacity of its own).
    bool cdProgram;

    // A CD image recorder of its own: an image of the project is always a
    // BIN with a cue sheet.
    bool HasCDImageRecorder() const { return imageRecorder != ProjectImageRecorder::Medium; }
};

// The row of a type code. Any other code (QLN_PROJECT_NONE among them) gets
// the row of no project: the medium's image recorder, no file systems asked
// for, nothing imported, no UDF options of its own.
const ProjectTraits& TraitsOfProject(int type);

}  // namespace DrvLib
