// CreateProjectByType: makes the project of a type code (records/
// ProjectTypes.h) for the session.
#pragma once

#include <memory>

#include "projects/core/IProject.h"
#include "records/ProjectTypes.h"

namespace Projects {

using ProjectMaker = std::unique_ptr<IProject> (*)(CallBacks* context);

// Runs maker; a constructor that throws gives null (logged), its memory freed.
std::unique_ptr<IProject> ConstructProject(ProjectMaker maker, CallBacks* context);

}  // namespace Projects

// The project of a type code QLN_PROJECT_AUDIO to QLN_PROJECT_RAW with the
// event sink context (owned by the caller), or null for any other code, for a
// type this library does not contain, or when the constructor fails. The
// image and disc-copy projects (QLN_PROJECT_NONE) are not made here.
std::unique_ptr<Projects::IProject> CreateProjectByType(int type, CallBacks* context);
