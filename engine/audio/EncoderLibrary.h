// EncoderLibrary: the binding of the outside audio encoder library
// ("QlnEncLib32.dll", on Linux libQlnEncLib32.so in the SDK's module folder,
// see platform/LibraryLoader.h), and the two objects the audio grabbing job
// uses through it: AudioEncoder (an encoder with the buffer that feeds it)
// and AudioTagContainer (the tags written into the encoded file).
//
// The library is loaded at most once, on the first use, and stays until the
// binding is destroyed (process exit for the process-wide binding); a failed
// load is not retried. It counts as absent unless all fourteen functions are
// found. Without it every operation of the two objects fails (non-zero)
// instead of pretending to have encoded or tagged anything. Two further
// functions are bound where the library has them: a save and a tag write
// through a descriptor of a file the caller made (TakesDescriptors).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/KString.h"
#include "platform/LibraryLoader.h"
#include "platform/encoder/QlnEncLib.h"

namespace Projects {

class EncoderLibrary {
public:
    struct Functions {
        decltype(&::WbxEncoderCreate) encoderCreate = nullptr;
        decltype(&::WbxEncoderFree) encoderFree = nullptr;
        decltype(&::WbxEncoderSave) encoderSave = nullptr;
        decltype(&::WbxBufferAllocate) bufferAllocate = nullptr;
        decltype(&::WbxBufferFree) bufferFree = nullptr;
        decltype(&::WbxBufferPut) bufferPut = nullptr;
        decltype(&::WbxBufferGet) bufferGet = nullptr;
        decltype(&::WbxBufferFinilize) bufferFinilize = nullptr;
        decltype(&::WbxTagsCreateContainer) tagsCreateContainer = nullptr;
        decltype(&::WbxTagsDeleteContainer) tagsDeleteContainer = nullptr;
        decltype(&::WbxTagsWriteToFile) tagsWriteToFile = nullptr;
        decltype(&::WbxTagsSetTag) tagsSetTag = nullptr;
        decltype(&::WbxTagsSetHasID3V1) tagsSetHasID3V1 = nullptr;
        decltype(&::WbxTagsSetHasID3V2) tagsSetHasID3V2 = nullptr;
        // Null where the library does not have them.
        decltype(&::WbxEncoderSaveTo) encoderSaveTo = nullptr;
        decltype(&::WbxTagsWriteToDescriptor) tagsWriteToDescriptor = nullptr;
    };

    // A binding that loads "QlnEncLib32.dll" through loader on first use.
    explicit EncoderLibrary(Platform::LibraryLoader& loader);
    ~EncoderLibrary();
    EncoderLibrary(const EncoderLibrary&) = delete;
    EncoderLibrary& operator=(const EncoderLibrary&) = delete;

    // The process-wide binding over the system's loader.
    static EncoderLibrary& Instance();

    // Loads the library on the first call; whether it is loaded.
    bool IsAvailable();
    // The functions; valid only when IsAvailable answered true.
    const Functions& Get() const { return functions_; }
    // Whether the library (available) saves and tags through a descriptor.
    bool TakesDescriptors() const
    {
        return functions_.encoderSaveTo != nullptr && functions_.tagsWriteToDescriptor != nullptr;
    }

private:
    Platform::LibraryLoader& loader_;
    std::once_flag loadOnce_;
    std::unique_ptr<Platform::LoadedLibrary> module_;
    Functions functions_;
    bool loaded_ = false;
};

// Whether the process-wide binding has its library.
bool IsEncoderLibraryAvailable();

// The 16 settings bytes of an encoder: three 32-bit settings and a fourth
// widened from a byte.
using EncoderSettings = WbxEncoderSettings;

// Result of the wrappers when the library is absent or refused the object.
constexpr int kEncoderUnavailable = -1;

class AudioEncoder {
public:
    AudioEncoder(std::uint8_t format, const EncoderSettings& settings, int bufferBytes,
                 EncoderLibrary& library = EncoderLibrary::Instance());
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Whether the library made both the encoder (it takes the format and
    // settings) and its buffer.
    bool IsCreated() const { return encoder_ != 0 && buffer_ != 0; }
    // 0, or non-zero when the data were refused.
    int Put(const void* data, int length);
    int Finalize();
    // Encodes everything put until Finalize into path: 0 once written.
    int Save(const KString& path);
    // The same through the descriptor of a file the caller made, which stays
    // open (EncoderLibrary::TakesDescriptors).
    int SaveTo(int descriptor);

private:
    EncoderLibrary& library_;
    bool available_;
    int encoder_ = 0;
    int buffer_ = 0;
};

class AudioTagContainer {
public:
    explicit AudioTagContainer(EncoderLibrary& library = EncoderLibrary::Instance());
    ~AudioTagContainer();
    AudioTagContainer(const AudioTagContainer&) = delete;
    AudioTagContainer& operator=(const AudioTagContainer&) = delete;

    // Sets the tag, then the container's ID3v1 flag for ids 0 to 8 and its
    // ID3v2 flag from 9: 0, or the first non-zero answer.
    int SetTag(int id, const KString& text);
    int WriteToFile(const KString& path);
    // The same through the descriptor of the file, open for reading and
    // writing, which stays open (EncoderLibrary::TakesDescriptors).
    int WriteTo(int descriptor);

private:
    EncoderLibrary& library_;
    int container_ = 0;
};

}  // namespace Projects
