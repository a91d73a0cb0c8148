/*
 * Loads the encoder library on demand and routes the encoder and tag calls through its function
 * table. IsAvailable must run before the table is used, and the constructors of AudioEncoder and
 * AudioTagContainer see to that. Both then keep integer handles in which 0 means not created, so a
 * non-zero handle also proves that the required functions are bound. The methods test their
 * handles first and answer kEncoderUnavailable instead of calling through a null pointer.
 */
#include "engine/audio/EncoderLibrary.h"

namespace Projects {

namespace {

constexpr const char* kLibraryName = "QlnEncLib32.dll";
constexpr int kLastId3v1Tag = 8;

using Platform::BindSymbol;

}  // namespace

// Nothing is loaded here; the loader is kept by reference and must still exist at the first
// IsAvailable call.
EncoderLibrary::EncoderLibrary(Platform::LibraryLoader& loader) : loader_(loader) {}

EncoderLibrary::~EncoderLibrary()
{
    // The pointers lead into the module, so they are cleared before it is released.
    functions_ = Functions();
    loaded_ = false;
    module_.reset();
}

EncoderLibrary& EncoderLibrary::Instance()
{
    // Never destroyed: a job may use it while the process exits.
    static EncoderLibrary* library = new EncoderLibrary(Platform::LibraryLoader::System());
    return *library;
}

bool EncoderLibrary::IsAvailable()
{
    // Threads that arrive during the first load wait for it to finish, so they see the final
    // loaded_ and a complete table.
    std::call_once(loadOnce_, [this] {
        module_ = loader_.Load(KString(kLibraryName));
        if (!module_)
            return;
        const Platform::LoadedLibrary& m = *module_;
        // Filled locally and copied to functions_ only once every required function is found. A
        // library that lacks one leaves the shared table all null and is released again.
        Functions f;
        // In this order; the first one missing ends the binding.
        loaded_ = BindSymbol(m, "WbxEncoderCreate", &f.encoderCreate) &&
                  BindSymbol(m, "WbxEncoderFree", &f.encoderFree) && BindSymbol(m, "WbxEncoderSave", &f.encoderSave) &&
                  BindSymbol(m, "WbxBufferAllocate", &f.bufferAllocate) &&
                  BindSymbol(m, "WbxBufferFree", &f.bufferFree) && BindSymbol(m, "WbxBufferPut", &f.bufferPut) &&
                  BindSymbol(m, "WbxBufferGet", &f.bufferGet) &&
                  BindSymbol(m, "WbxBufferFinilize", &f.bufferFinilize) &&
                  BindSymbol(m, "WbxTagsCreateContainer", &f.tagsCreateContainer) &&
                  BindSymbol(m, "WbxTagsDeleteContainer", &f.tagsDeleteContainer) &&
                  BindSymbol(m, "WbxTagsWriteToFile", &f.tagsWriteToFile) &&
                  BindSymbol(m, "WbxTagsSetTag", &f.tagsSetTag) &&
                  BindSymbol(m, "WbxTagsSetHasID3V1", &f.tagsSetHasID3V1) &&
                  BindSymbol(m, "WbxTagsSetHasID3V2", &f.tagsSetHasID3V2);
        if (loaded_) {
            // The results are ignored because these two are optional: a missing one leaves its
            // pointer null, which TakesDescriptors checks, and the library still counts as loaded.
            BindSymbol(m, "WbxEncoderSaveTo", &f.encoderSaveTo);
            BindSymbol(m, "WbxTagsWriteToDescriptor", &f.tagsWriteToDescriptor);
            functions_ = f;
        } else
            module_.reset();
    });
    return loaded_;
}

bool IsEncoderLibraryAvailable() { return EncoderLibrary::Instance().IsAvailable(); }

AudioEncoder::AudioEncoder(std::uint8_t format, const EncoderSettings& settings, int bufferBytes,
                           EncoderLibrary& library)
    : library_(library), available_(library.IsAvailable())
{
    if (!available_)
        return;
    // The two creations are independent: if the encoder is refused, the buffer is still allocated.
    // IsCreated is then false, and the destructor frees whichever handle is not 0.
    encoder_ = library_.Get().encoderCreate(format, settings);
    buffer_ = library_.Get().bufferAllocate(bufferBytes);
}

AudioEncoder::~AudioEncoder()
{
    if (!available_)
        return;
    if (encoder_ != 0)
        library_.Get().encoderFree(encoder_);
    if (buffer_ != 0)
        library_.Get().bufferFree(buffer_);
}

int AudioEncoder::Put(const void* data, int length)
{
    return IsCreated() ? library_.Get().bufferPut(buffer_, data, length) : kEncoderUnavailable;
}

// Needs just the buffer, unlike Put and Save, so it also works where the encoder was refused.
int AudioEncoder::Finalize() { return buffer_ != 0 ? library_.Get().bufferFinilize(buffer_) : kEncoderUnavailable; }

int AudioEncoder::Save(const KString& path)
{
    return IsCreated() ? library_.Get().encoderSave(encoder_, path.GetAnsi(), buffer_) : kEncoderUnavailable;
}

int AudioEncoder::SaveTo(int descriptor)
{
    // TakesDescriptors is asked as well because a created encoder proves only the required
    // functions, and encoderSaveTo may be null.
    return IsCreated() && library_.TakesDescriptors() ? library_.Get().encoderSaveTo(encoder_, descriptor, buffer_)
                                                      : kEncoderUnavailable;
}

AudioTagContainer::AudioTagContainer(EncoderLibrary& library) : library_(library)
{
    if (library_.IsAvailable())
        container_ = library_.Get().tagsCreateContainer();
}

AudioTagContainer::~AudioTagContainer()
{
    // A non-zero handle can only come from a loaded library, so the delete function is bound here.
    if (container_ != 0)
        library_.Get().tagsDeleteContainer(container_);
}

int AudioTagContainer::SetTag(int id, const KString& text)
{
    if (container_ == 0)
        return kEncoderUnavailable;
    // A refused tag returns at once and leaves the flags alone, so no ID3 version is switched on
    // for it. Tag text is passed as UTF-8, whereas the file paths go to the library as ANSI.
    if (const int result = library_.Get().tagsSetTag(container_, id, text.GetUtf8()))
        return result;
    // With id 8 the ID3v1 flag is set, with id 9 the ID3v2 flag. Flags are only ever switched on,
    // so a container given both ids ends up with both.
    return id <= kLastId3v1Tag ? library_.Get().tagsSetHasID3V1(container_, 1)
                               : library_.Get().tagsSetHasID3V2(container_, 1);
}

int AudioTagContainer::WriteToFile(const KString& path)
{
    return container_ != 0 ? library_.Get().tagsWriteToFile(container_, path.GetAnsi()) : kEncoderUnavailable;
}

int AudioTagContainer::WriteTo(int descriptor)
{
    return container_ != 0 && library_.TakesDescriptors() ? library_.Get().tagsWriteToDescriptor(container_, descriptor)
                                                          : kEncoderUnavailable;
}

}  // namespace Projects
