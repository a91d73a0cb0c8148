// CreateProjectByType: makes the project of a type code for the session.
#pragma once

#include <memory>

#include "projects/core/IProject.h"

namespace Projects {

// Type codes of the projects the host can create (IProject::GetProjectType).
enum ProjectType : int {
    kAudioProjectType = 0,
    kCUEProjectType = 1,
    kISOProjectType = 2,
    kVCDProjectType = 3,
    kSVCDProjectType = 4,
    kDVDVideoProjectType = 5,
    kUDFProjectType = 6,
    kISOUDFProjectType = 7,
    kBlurayProjectType = 8,
    kMixedModeProjectType = 9,
    kRAWProjectType = 10,
    kProjectTypeCount = 11,
    kSessionOnlyProjectType = -1,  // image burn and disc copy, made by the session itself
};

using ProjectMaker = std::unique_ptr<IProject> (*)(CallBacks* context);

// Runs maker; a constructor that throws gives null (logged), its memory freed.
std::unique_ptr<IProject> ConstructProject(ProjectMaker maker, CallBacks* context);

}  // namespace Projects

// The project of type 0-10 with the event sink context (owned by the caller),
// or null for any other code, for a type this library does not contain, or
// when the constructor fails. The image and disc-copy projects are not made
// here.
std::unique_ptr<Projects::IProject> CreateProjectByType(int type, CallBacks* context);
