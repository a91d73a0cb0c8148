// The UDF, DVD-Video and Blu-ray projects' own rules: padding of a short CD
// session, UDF options against an imported session, the DVD-Video names,
// the Blu-ray playback order, and the pseudo-overwrite allocator's tracks.
#include <gtest/gtest.h>

#include <memory>

#include "engine/postburn/POWJob.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FSTimes.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/udf/AllocAttributes.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/bluray/BDRPOWImageAllocator.h"
#include "projects/bluray/BlurayProject.h"
#include "projects/dvdvideo/VideoTSNames.h"
#include "projects/tests/DataTestSupport.h"
#include "projects/udf/UDFOptionsRecord.h"
#include "projects/udf/UDFProject.h"

namespace {

using Projects::BDRPOWImageAllocator;
using Projects::BDRTrackExtent;
using Testing::MediumKind;

// A file of size bytes at name below the scratch folder; its path.
std::string Add(const ScratchDir& dir, const std::string& name, std::size_t size)
{
    datatest::WriteFile(dir.Path() / name, qlntest::PatternBytes(size, static_cast<unsigned>(name.size())));
    return dir / name;
}

std::unique_ptr<FileSys::Directory> ImportedRoot(std::uint16_t revision, std::uint16_t kind)
{
    std::unique_ptr<FileSys::Directory> root(FileSys::NewDirectory(FSTimes::Now(), 16));
    auto* info = new FileSys::UDFLib::UDFSessionInfo;
    info->revision = revision;
    info->partitionMapKind = kind;
    info->nextUniqueId = 500;
    EXPECT_TRUE(root->SetAttribute(FileSys::AttrKeys::UDFSessionInfo, info));
    return root;
}

UDFOptionsEx Revision(std::uint32_t revision, std::uint32_t partitionType = 0)
{
    UDFOptionsEx record = Projects::DefaultUDFOptions();
    record.FieldMask = QLN_UDF_FIELD_REVISION | QLN_UDF_FIELD_PARTITION_TYPE;
    record.Revision = revision;
    record.PartitionType = partitionType;
    return record;
}

// A small UDF project on a CD is padded to 300 sectors, the session at
// once write keeping two sectors behind the closing anchor.
TEST(UDFProject, AShortCDSessionIsPaddedTo300Sectors)
{
    ScratchDir scratch;
    const std::string file = Add(scratch, "a.bin", 2048);
    CallBacks sink;
    Projects::UDFProject project(&sink);
    ASSERT_EQ(0, project.ResetOptions());
    EXPECT_EQ(Result::NotAllowed, project.ResetOptions());
    ASSERT_EQ(0, project.AddFile(KString(file.c_str()), KString("\\"), KString(), 0));
    datatest::Rig rig(MediumKind::CdR);
    for (const int method : {0, 1}) {
        ProjectOptions options;
        project.GetOptions(options);
        options.WriteMethod = method;
        project.SetOptions(options);
        ASSERT_EQ(0, project.Prepare(rig.device.get()));
        EXPECT_EQ(300u, project.GetSessionSize()) << method;
        EXPECT_EQ(300u * 2048, project.GetSize());
    }
}

TEST(UDFProject, OptionsAgainstAnImportedSession)
{
    CallBacks sink;
    Projects::UDFProject project(&sink);
    ASSERT_EQ(0, project.ResetOptions());
    EXPECT_EQ(0, project.SetUDFOptions(Revision(0x0250)));
    for (const std::uint16_t kind : {0, 1}) {
        ASSERT_EQ(0, project.ImportSession(ImportedRoot(0x0201, kind).get()));
        EXPECT_EQ(Result::NotAllowed, project.SetUDFOptions(Revision(0x0250)));
        EXPECT_EQ(Result::NotAllowed, project.SetUDFOptions(Revision(0x0201, 2)));
        EXPECT_EQ(0, project.SetUDFOptions(Revision(0x0201, 0)));
        EXPECT_EQ(Result::InvalidUdfVersion, project.SetUDFOptions(Revision(0x0300)));
        project.ClearAll();
    }
    EXPECT_EQ(0, project.SetUDFOptions(Revision(0x0260, 2)));
}

TEST(DVDVideoNames, OnlyTheFormatsNames)
{
    for (const char* name : {"VIDEO_TS.IFO", "video_ts.bup", "VIDEO_TS.VOB", "VTS_01_0.IFO", "vts_99_9.vob"})
        EXPECT_TRUE(Projects::IsVideoTSName(KString(name))) << name;
    for (const char* name : {"README.TXT", "VTS_1_01.VOB", "VTS_01_1.VOBX", "VTS_01_1.MPG", "VIDEO_TS.IFO1", ""})
        EXPECT_FALSE(Projects::IsVideoTSName(KString(name))) << name;
}

TEST(BlurayProject, OptionsAndImports)
{
    CallBacks sink;
    Projects::BlurayProject project(&sink);
    ASSERT_EQ(0, project.ResetOptions());
    UDFOptionsEx record = Revision(0, 0);
    record.FieldMask = 0xFFFFFFFF;
    ASSERT_EQ(0, project.GetUDFOptions(record));
    EXPECT_EQ(0x0250u, record.Revision);
    EXPECT_EQ(MediumType::kBDRE, project.GetImageMediumType().GetCode());
    EXPECT_EQ(Result::NotAllowed, project.SetUDFOptions(Revision(0x0201)));
    EXPECT_EQ(Result::NotAllowed, project.SetUDFOptions(Revision(0x0250, 2)));
    ASSERT_EQ(0, project.SetUDFOptions(Revision(0x0260, 1)));
    ASSERT_EQ(0, project.GetUDFOptions(record));
    EXPECT_EQ(0u, record.PartitionType);  // 2.60 is physical
    EXPECT_EQ(MediumType::kBDR, project.GetImageMediumType().GetCode());
    EXPECT_EQ(0, project.IsMediumSupported(MediumType(MediumType::kDVDPlusR)));
    UDFOptionsEx dvd = Projects::DefaultUDFOptions();
    dvd.FieldMask = QLN_UDF_FIELD_ALLOW_DVD;
    dvd.AllowDVDMedia = 1;
    dvd.Revision = 0x0260;
    ASSERT_EQ(0, project.SetUDFOptions(dvd));
    EXPECT_EQ(1, project.IsMediumSupported(MediumType(MediumType::kDVDPlusR)));
    ASSERT_EQ(0, project.GetUDFOptions(record));
    EXPECT_EQ(0x0250u, record.Revision);

    dvd.AllowDVDMedia = 0;
    ASSERT_EQ(0, project.SetUDFOptions(dvd));
    // Only a UDF 2.50 or 2.60 session is continued; its revision stays.
    EXPECT_EQ(Result::IncompatibleImportedSession, project.ImportSession(ImportedRoot(0x0201, 0).get()));
    ASSERT_EQ(0, project.ImportSession(ImportedRoot(0x0260, 3).get()));
    ASSERT_EQ(0, project.SetUDFOptions(Revision(0x0250)));
    ASSERT_EQ(0, project.GetUDFOptions(record));
    EXPECT_EQ(0x0260u, record.Revision);
    EXPECT_EQ(0u, record.PartitionType);
    EXPECT_EQ(500u, project.GetWorkingInfo().nextUniqueId);
}

TEST(BlurayProject, FilesInPlaybackOrder)
{
    ScratchDir scratch;
    CallBacks sink;
    Projects::BlurayProject project(&sink);
    ASSERT_EQ(0, project.ResetOptions());
    for (const char* path : {"BDMV/BACKUP/index.bdmv", "BDMV/STREAM/00001.m2ts", "AUX/a.txt", "BDMV/index.bdmv",
                             "BDMV/CLIPINF/00001.clpi", "BDMV/STREAM/00002.m2ts", "BDMV/CLIPINF/00002.clpi"})
        Add(scratch, path, 10);
    ASSERT_EQ(0, project.AddDirectory(KString((scratch.Path().string() + "/").c_str()), KString("\\"), KString(), 0x10,
                                      true, 0));
    Projects::FileList files;
    project.CollectFiles(files, project.GetRoot());
    std::vector<std::string> names;
    for (const FileSys::File* file : files)
        names.push_back(file->GetFullPath().ToUtf8());
    EXPECT_EQ((std::vector<std::string>{"\\BDMV\\index.bdmv", "\\BDMV\\CLIPINF\\00001.clpi",
                                        "\\BDMV\\STREAM\\00001.m2ts", "\\BDMV\\CLIPINF\\00002.clpi",
                                        "\\BDMV\\STREAM\\00002.m2ts", "\\AUX\\a.txt", "\\BDMV\\BACKUP\\index.bdmv"}),
              names);
    // A name taken by a folder is not given to a file, nor the other way.
    const std::string other = Add(scratch, "x.bin", 1);
    EXPECT_EQ(Result::FileExists, project.AddFile(KString(other.c_str()), KString("\\"), KString("BDMV"), 0));
    EXPECT_EQ(Result::FileExists,
              project.CreateDirectory(project.FindDirectory(KString("\\BDMV")), KString("index.bdmv")));
    EXPECT_EQ(0, project.CreateDirectory(KString("index.bdmv"), KString("\\BDMV")));  // taken: nothing made
    EXPECT_NE(nullptr, project.FindDirectory(KString("\\BDMV"))->FindFile(KString("index.bdmv")));
    // UDF names are case-sensitive: a name of another case is free.
    EXPECT_EQ(0, project.AddFile(KString(other.c_str()), KString("\\"), KString("bdmv"), 0));
    EXPECT_EQ(0, project.CreateDirectory(project.FindDirectory(KString("\\BDMV")), KString("INDEX.BDMV")));
    EXPECT_NE(nullptr, project.GetRoot()->FindExact(KString("bdmv"))->AsFile());
    EXPECT_NE(nullptr, project.FindDirectory(KString("\\BDMV"))->FindExact(KString("INDEX.BDMV"))->AsDirectory());
}

TEST(BDRPOWImageAllocator, TracksOfABlankDiscAndTheirRoom)
{
    EXPECT_THROW(BDRPOWImageAllocator(std::vector<BDRTrackExtent>{}), KException);
    BDRPOWImageAllocator allocator({{0, 3200, -1, 0}});
    ASSERT_EQ(3u, allocator.GetTracks().size());
    EXPECT_EQ(320u, allocator.GetTracks()[0].GetLength());
    EXPECT_EQ(320, allocator.GetTracks()[1].GetStart());
    EXPECT_EQ(3168, allocator.GetTracks()[2].GetStart());
    EXPECT_TRUE(allocator.GetTracks()[2].IsFull());
    try {
        allocator.Split(1, 1000);
        ADD_FAILURE();
    } catch (const KException& e) {
        EXPECT_EQ(KString("Split lba shall be integral multiple of cluster size"), e.GetMessage());
    }
    EXPECT_THROW(allocator.Split(1, 4000), KException);
    // The closing anchor's cluster is the session's from the start.
    EXPECT_EQ(32u, allocator.GetNeeded());

    // 289 sectors, then a 32-aligned unit that no longer fits track 1: the
    // end of track 1 is lost to the session, track 2 takes the unit.
    auto a = allocator.Allocate64(289 * 2048);
    EXPECT_EQ(0u, a.GetStart().block);
    auto b = allocator.AllocateAligned(1, 32 * 2048, 32);
    EXPECT_EQ(320u, b.GetStart().block);
    EXPECT_TRUE(allocator.GetTracks()[0].IsFull());
    EXPECT_EQ(32u + 320 + 32, allocator.GetNeeded());
    auto c = allocator.Allocate64(5000);
    EXPECT_EQ(352u, c.GetStart().block);
    EXPECT_EQ(5000u, c.GetTotalSize());
    EXPECT_EQ(0u, allocator.GetShortfall());
    // What no track has room for goes behind the medium's end, counted: the
    // session takes the whole room and that.
    auto d = allocator.Allocate64(3200u * 2048);
    ASSERT_EQ(2u, d.Extents().size());
    EXPECT_EQ(355u, d.Extents()[0].location);
    EXPECT_EQ((3168u - 355) * 2048, d.Extents()[0].length);
    EXPECT_EQ(3200u, d.Extents()[1].location);
    EXPECT_EQ(3200u - (3168 - 355), allocator.GetShortfall());
    EXPECT_EQ(3200u + allocator.GetShortfall() - 1, allocator.GetLastAllocated());
    EXPECT_EQ(3200u + allocator.GetShortfall(), allocator.GetNeeded());
    // Past the last sector address there is, 145 with what the allocations
    // before took.
    const std::uint64_t before = allocator.GetNeeded();
    try {
        allocator.Allocate64(std::uint64_t{0xFFFFFFFF} * 2048);
        ADD_FAILURE();
    } catch (const KException& e) {
        EXPECT_EQ(Result::TooMuchDataForMode, e.GetCode());
        EXPECT_EQ(before, e.GetSectorsOver());
    }
    const std::vector<BDRTrackExtent> layout = allocator.GetLayout();
    EXPECT_EQ(-1, layout[0].nextWritable);
    EXPECT_EQ(-1, layout[1].nextWritable);
}

// What a session takes is the room and what must go: the end of the last
// track with room that an aligned allocation does not fit, and the sectors
// skipped in front of one that passes the medium's end, are not the
// session's, a smaller session filling them. A disc of 3200 sectors: the
// first allocation's sectors, then one of 32 or 64 sectors on a cluster (a
// metadata mirror); the data track ends at 3168, in front of the closing
// anchor's cluster.
TEST(BDRPOWImageAllocator, WhatASessionTooLargeTakesIsTheRoomAndWhatMustGo)
{
    struct Case {
        std::uint32_t first;
        std::uint32_t aligned;
        std::uint32_t over;  // of the first allocation, for the session to fit
    };
    for (const Case c : std::vector<Case>{{3136, 32, 0},
                                          {3167, 32, 31},
                                          {3104, 64, 0},
                                          {3105, 64, 1},
                                          {3120, 64, 16},
                                          {3136, 64, 32},
                                          {3137, 64, 33},
                                          {3168, 64, 64}}) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.aligned));
        BDRPOWImageAllocator allocator({{0, 3200, -1, 0}});
        allocator.Allocate64(std::uint64_t{c.first} * 2048);
        allocator.AllocateAligned(1, c.aligned * 2048, 32);
        EXPECT_EQ(c.over != 0, allocator.GetShortfall() != 0);
        EXPECT_EQ(3200u + c.over, allocator.GetNeeded());
    }
}

TEST(TrackSpace, AllocationWithinATrack)
{
    Projects::TrackSpace full(100, 50, 99, 100);
    full.Allocate(50);
    EXPECT_EQ(-1, full.GetNextFree());
    EXPECT_EQ(149, full.GetLastUsed());
    EXPECT_THROW(full.Allocate(1), KException);
    Projects::TrackSpace fresh(100, 50, 99, 100);
    EXPECT_THROW(fresh.Allocate(51), KException);
}

}  // namespace
