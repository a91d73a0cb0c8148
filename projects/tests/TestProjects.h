// Small projects for the tests of the project interface: BareProject keeps
// every base behaviour; TreeProject carries out the tree operations the
// simple way a data project does (adding, deleting and moving nodes, with the
// AddFile and CreateDir events) and logs the calls it gets.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "projects/core/IProject.h"
#include "projects/core/SideInterfaces.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace ProjectsTest {

// The overrides return fixed answers and touch no state, so whatever a test sees beyond them comes
// from IProject. Only the option mask can be chosen, at construction; the default 0x1FF has the
// lowest nine bits set.
class BareProject : public Projects::IProject {
public:
    explicit BareProject(CallBacks* context, int mask = 0x1FF) : IProject(context), mask_(mask) {}

    int ResetOptions() override { return 0; }
    int GetProjectType() const override { return QLN_PROJECT_ISO; }
    int GetOptionMask() const override { return mask_; }
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
    std::uint64_t GetSize() override { return 0; }
    int Prepare(DrvLib::MMDevice*) override { return 0; }
    // Reports success without writing to the list pointer, so a caller must set that pointer
    // beforehand and not rely on getting a list.
    int CreateTaskList(DrvLib::MMDevice*, TaskList**) override { return 0; }

private:
    int mask_;
};

// Each Do method that logs does so before it changes the tree, so a call that then fails is in the
// log too, and paths show the tree as it was before the call.
class TreeProject : public BareProject, public Projects::ISupportMultisession {
public:
    explicit TreeProject(CallBacks* context, int mask = 0x1FF) : BareProject(context, mask) {}

    // The data projects' defaults.
    int ResetOptions() override { return SetOptions(Projects::DataOptionDefaults()); }

    int ImportSession(const FileSys::Directory*) override { return 0; }
    // ImportSession leaves this flag alone; a test sets importedDisc itself to play a project with
    // an imported disc.
    bool HoldsImportedDisc() const override { return importedDisc; }

    int DoAddDirectoryTree(FileSys::Directory* directory, const KString& sourceFolder, const KString& mask,
                           std::uint32_t attributes, bool recursive, int placement) override
    {
        // The call is only logged and no node is added. Numbers are written in decimal and the
        // bool as 1 or 0: attributes 0x10, recursive and placement 0 end the entry with "16 1 0".
        calls.push_back("AddDirectoryTree " + Path(directory) + " " + sourceFolder.ToAnsi() + " " + mask.ToAnsi() +
                        " " + std::to_string(attributes) + " " + std::to_string(recursive) + " " +
                        std::to_string(placement));
        return 0;
    }
    int DoCreateDirectory(FileSys::Directory* directory, const KString& name) override
    {
        calls.push_back("CreateDirectory " + Path(directory) + " " + name.ToAnsi());
        // A name the folder refuses returns 12 before the event is reached, so the sink hears only
        // of folders that were really added.
        if (!directory->AddChild(name, FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory)))
            return 12;
        // A project may be built without a sink; the folder is then made with no event.
        if (CallBacks* sink = GetSDKContext())
            sink->OnCreateDir(name, KString(), KString(), KString());
        return 0;
    }
    int DoAddFile(FileSys::Directory* directory, const KString& source, const KString& name, int placement) override
    {
        calls.push_back("AddFile " + Path(directory) + " " + name.ToAnsi() + " " + std::to_string(placement));
        // Size and times come from the source on disk, while its contents are not read: the node
        // is made from the path. The placement goes into the log only.
        struct stat info {};
        stat(source.GetAnsi(), &info);
        FSTimes times(info.st_ctime, info.st_mtime, info.st_atime);
        if (!directory->AddChild(name, FileSys::NewFile(source, times, 0, info.st_size)))
            return 12;
        if (CallBacks* sink = GetSDKContext())
            sink->OnAddFile(source, name, KString(), KString(), info.st_mtime, info.st_mode, info.st_size);
        return 0;
    }
    int DoRemoveDirectory(FileSys::Directory* directory, FileSys::Directory::iterator child) override
    {
        // The path must be read before the removal, since the node is deleted in the next
        // statement. RemoveChild hands the node back, and deleting it falls to this method.
        calls.push_back("RemoveDirectory " + Path(*child));
        delete directory->RemoveChild(child);
        return 0;
    }
    int DoRemoveFile(FileSys::Directory* directory, FileSys::Directory::iterator child) override
    {
        calls.push_back("RemoveFile " + Path(*child));
        delete directory->RemoveChild(child);
        return 0;
    }
    int DoMoveDirectory(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                        const KString& newName) override
    {
        // The entry holds the old full path, the target folder and the new name, read while the
        // node still hangs in its old folder.
        calls.push_back("MoveDirectory " + Path(*child) + " " + Path(to) + " " + newName.ToAnsi());
        return Move(from, child, to, newName);
    }
    int DoMoveFile(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                   const KString& newName) override
    {
        calls.push_back("MoveFile " + Path(*child) + " " + Path(to) + " " + newName.ToAnsi());
        return Move(from, child, to, newName);
    }
    int DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes) override
    {
        // Attributes are logged in decimal, so 0x21 appears as 33.
        calls.push_back("SetFileAttributes " + Path(node) + " " + std::to_string(attributes));
        node->SetAttributes(attributes);
        return 0;
    }
    int DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times) override
    {
        // Only the path is logged; a test that cares about the times has to read them from the
        // node.
        calls.push_back("SetFileTimes " + Path(node));
        node->SetTimes(times);
        return 0;
    }

    static std::string Path(const FileSys::FSObject* node) { return node->GetFullPath().ToAnsi(); }

    bool importedDisc = false;
    std::vector<std::string> calls;

private:
    // Shared by file and folder moves. The node itself is carried over, not copied, so a folder
    // keeps what is below it. Taking it out first means a rename, where from and to are the same
    // folder, doesn't meet its own old entry. The iterator must not be used after the removal.
    int Move(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
             const KString& newName)
    {
        FileSys::FSObject* node = from->RemoveChild(child);
        return to->AddChild(newName, node) ? 0 : 12;
    }
};

}  // namespace ProjectsTest
