// AudioGrabbingTask: rips one audio track of the CD in the read recorder
// into a compressed file through the encoder library, then gives the file
// its tags from the disc's CD-Text, from the network tags the host fetched,
// or from both. The job thread reads the disc in blocks of 27 sectors and
// puts the PCM into the encoder while an AudioGrabbingProducer thread runs
// the encoder's save, which writes the file. Where the encoder library takes
// descriptors (EncoderLibrary::TakesDescriptors), the grab creates the file
// itself (ReadbackTask::CreateNewFile: held from forked children until it
// is closed) and has it written and tagged through its descriptor, then
// completes it; otherwise the encoder makes and completes the file at the
// path, and the tags are written there. Leading digital silence is left
// out, from whole frames (4 bytes) on, so every later sample stays in its
// place. Two seconds after a grab the disc is stopped (StopUnitThread).
//
// Result codes: Result::EncoderNotFound (175) no encoder library (nothing is
// read); Result::NotSupported (143) the encoder library does not encode the
// format or settings; the track query's code; Result::AbortedByUser (138)
// aborted; Result::GeneralError (4) the encoder refused data, the file or its
// tags could not be written, or the reader refused the run; the sense-derived
// code of a read that failed; Result::InvalidHandle (490) the network tags
// handle of the record was released before the tags were set;
// Result::UnknownError (101) any other failure; Result::FileExists (12)
// when the grab makes the file and something is at the path. A grab that
// failed removes the file it or the encoder made (a file whose folder was
// removed while it was written fails); an aborted grab keeps what the
// encoder wrote, untagged. The disc is then not stopped. The recorder is named as
// the error device for a refused track query and a failed read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/media/MediaRecords.h"
#include "devices/reader/DiscReader.h"
#include "engine/audio/EncoderLibrary.h"
#include "engine/audio/NetworkTrackTags.h"
#include "engine/readback/ReadbackTask.h"
#include "foundation/KString.h"
#include "records/JobRecords.h"

class CallBacks;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

// Tag sources of the grab record.
enum AudioTagSource : std::uint8_t {
    kTagsFromCDText = 1,
    kTagsFromNetwork = 2,
    kTagsNetworkThenCDText = 3,
    kTagsCDTextThenNetwork = 4,
};

class AudioGrabbingTask : public ReadbackTask, public DrvLib::IReadErrorsCallBacks {
public:
    // Reads blocks of this many sectors; also the encoder's buffer.
    static constexpr std::uint32_t kBlockSectors = 27;

    // stopHandle: a second handle on the read recorder, for stopping its
    // disc after the grab (null: the disc is not stopped). tags may be null.
    AudioGrabbingTask(const AudioGrabRecord& record, std::uint16_t track, const KString& path, CallBacks* sink,
                      INetworkTrackTags* tags, std::unique_ptr<DrvLib::MMDevice> stopHandle,
                      EncoderLibrary& library = EncoderLibrary::Instance());

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

    // Unreadable sectors are delivered as zeros and counted by the grab
    // (its progress reports them).
    void OnRunReadError(std::uint32_t, std::uint32_t) override {}
    void OnSectorUnreadable(std::uint32_t) override { ++readErrors_; }

private:
    void Grab();
    void ReadTrack(const DrvLib::TrackInfo& track);
    // Notes the file at path_ as the encoder's, once one is there (the grab
    // made none itself): nothing was there when its save began, and it
    // creates the file new.
    void NoteGrabbedFile();
    // The encoder's save failed: its error becomes the failure cause.
    [[noreturn]] void FailSave(int result, int error);
    void SetCDTextTags(AudioTagContainer& container);
    void SetNetworkTags(AudioTagContainer& container);

    CallBacks* sink_;
    AudioGrabRecord record_;
    std::uint16_t track_;
    KString path_;
    DrvLib::MMDevice* device_ = nullptr;
    std::atomic<bool> aborted_{false};
    INetworkTrackTags* tags_;
    std::unique_ptr<DrvLib::MMDevice> stopHandle_;
    EncoderLibrary& library_;
    std::unique_ptr<AudioEncoder> encoder_;
    std::uint32_t readErrors_ = 0;  // on the job thread only
    KFile file_;                    // the file the grab made, while it is open
    bool createdFile_ = false;      // the encoder made the file at path_
    KFileIdentity grabbedFile_;     // the file the encoder made, once seen at path_
};

}  // namespace Projects

// A new task owned by the caller.
Projects::ITask* CreateAudioGrabbingTask(const AudioGrabRecord& record, std::uint16_t track, const KString& path,
                                         CallBacks* sink, Projects::INetworkTrackTags* tags,
                                         std::unique_ptr<DrvLib::MMDevice> stopHandle);
