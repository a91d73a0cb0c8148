// The functions of the encoder library over tables of encoders,
// buffers and tag containers. Handles count from 1 and are never reused
// within the process.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ByteQueue.h"
#include "QlnEncLib.h"
#include "StreamEncoder.h"
#include "TagSet.h"

namespace {

using namespace QlnEncoder;

constexpr int kMinimumBufferBytes = 4;

// Objects by handle; a shared pointer keeps an object alive for a call that
// runs while another thread frees its handle.
template <typename T>
class Table {
public:
    int Add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int id = next_++;
        objects_.emplace(id, std::move(object));
        return id;
    }
    std::shared_ptr<T> Find(int handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = objects_.find(handle);
        return found != objects_.end() ? found->second : nullptr;
    }
    bool Remove(int handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return objects_.erase(handle) != 0;
    }

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<T>> objects_;
    int next_ = 1;
};

// Never destroyed: a save may still run while the process exits.
Table<StreamEncoder>& Encoders()
{
    static auto* table = new Table<StreamEncoder>;
    return *table;
}
Table<ByteQueue>& Buffers()
{
    static auto* table = new Table<ByteQueue>;
    return *table;
}
Table<TagSet>& Containers()
{
    static auto* table = new Table<TagSet>;
    return *table;
}

// Tag containers are edited from one thread at a time by contract; the lock
// keeps two callers that break it from tearing a container.
std::mutex& TagsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

int Refused() { return 1; }

// The container's tags written by write: 0, or non-zero for an unknown
// handle or a file that could not be tagged.
template <typename Write>
int WriteTags(int container, Write write)
{
    const std::shared_ptr<TagSet> tags = Containers().Find(container);
    if (!tags)
        return Refused();
    std::lock_guard<std::mutex> lock(TagsMutex());
    try {
        return write(*tags) ? 0 : Refused();
    } catch (...) {
        return Refused();
    }
}

// Encodes the queue's PCM into file: the encoder's answer, WBX_ENCODER_FAILED
// for an exception; *error the system's error of a write that failed.
int EncodeInto(StreamEncoder& coder, ByteQueue& queue, std::FILE* file, int* error)
{
    try {
        errno = 0;
        const int result = coder.Encode(queue, file);
        *error = result == WBX_WRITE_FAILED ? errno : 0;
        return result;
    } catch (...) {
        return WBX_ENCODER_FAILED;
    }
}

int DescriptorOf(void* cookie) { return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)); }

// A stream that writes through the descriptor (cookie), every byte, and
// leaves it open when it is closed: its writes answer the bytes written, 0
// (errno set) when none could be.
ssize_t WriteThrough(void* cookie, const char* data, std::size_t size)
{
    const int fd = DescriptorOf(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Moves the descriptor's position (the MP3 encoder writes its information
// frame at the start last).
int SeekThrough(void* cookie, off64_t* offset, int whence)
{
    const off64_t at = lseek64(DescriptorOf(cookie), *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

std::FILE* StreamOver(int descriptor)
{
    const cookie_io_functions_t functions = {nullptr, &WriteThrough, &SeekThrough, nullptr};
    return fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)), "w", functions);
}

// Where a save writes: a file it creates at a path, or a caller's descriptor.
enum class Target { Path, Descriptor };

// Encodes the buffer's samples into the file `open` gives (null: it could not
// be opened, the system's error in errno) and closes it. A file saved by path
// is also written out, on the medium and still named before its close (a file
// whose folder was removed meanwhile is lost once closed); a caller's
// descriptor is the caller's to sync. The system's error of a failed save is
// left in errno.
int SaveThrough(int encoder, int buffer, Target target, bool usable, const std::function<std::FILE*()>& open)
{
    const std::shared_ptr<ByteQueue> queue = Buffers().Find(buffer);
    if (!queue)
        return WBX_UNKNOWN_HANDLE;
    const std::shared_ptr<StreamEncoder> coder = Encoders().Find(encoder);
    int result = WBX_UNKNOWN_HANDLE;
    int error = 0;
    if (coder && usable) {
        errno = 0;
        std::FILE* file = open();
        if (file == nullptr) {
            result = target == Target::Path ? WBX_CANNOT_CREATE_FILE : WBX_WRITE_FAILED;
            error = errno;
        } else {
            result = EncodeInto(*coder, *queue, file, &error);
            struct stat info;
            if (result == WBX_OK && target == Target::Path) {
                if (std::fflush(file) != 0 || fsync(fileno(file)) != 0 || fstat(fileno(file), &info) != 0) {
                    result = WBX_WRITE_FAILED;
                    error = errno;
                } else if (info.st_nlink == 0) {
                    result = WBX_WRITE_FAILED;
                    error = ENOENT;
                }
            }
            errno = 0;
            if (std::fclose(file) != 0 && result == WBX_OK) {
                result = WBX_WRITE_FAILED;
                error = errno;
            }
        }
    }
    if (result != WBX_OK)
        queue->Finish();
    errno = error;
    return result;
}

}  // namespace

extern "C" {

int WbxEncoderCreate(int format, WbxEncoderSettings settings)
{
    try {
        std::unique_ptr<StreamEncoder> encoder = MakeStreamEncoder(format, settings);
        return encoder ? Encoders().Add(std::move(encoder)) : 0;
    } catch (...) {
        return 0;
    }
}

int WbxEncoderFree(int encoder) { return Encoders().Remove(encoder) ? 0 : Refused(); }

int WbxEncoderSave(int encoder, const char* path, int buffer)
{
    // Created new ('x': O_EXCL): nothing that is at the path, a named pipe or
    // a link among them, is opened or written over.
    return SaveThrough(encoder, buffer, Target::Path, path != nullptr, [path] { return std::fopen(path, "wbex"); });
}

int WbxEncoderSaveTo(int encoder, int descriptor, int buffer)
{
    return SaveThrough(encoder, buffer, Target::Descriptor, descriptor >= 0,
                       [descriptor] { return StreamOver(descriptor); });
}

int WbxBufferAllocate(int size)
{
    if (size < kMinimumBufferBytes)
        return 0;
    try {
        return Buffers().Add(std::make_shared<ByteQueue>(static_cast<std::size_t>(size)));
    } catch (...) {
        return 0;
    }
}

int WbxBufferFree(int buffer)
{
    const std::shared_ptr<ByteQueue> queue = Buffers().Find(buffer);
    if (!queue)
        return Refused();
    queue->Finish();  // nobody waits on a freed buffer
    Buffers().Remove(buffer);
    return 0;
}

int WbxBufferPut(int buffer, const void* data, int length)
{
    const std::shared_ptr<ByteQueue> queue = Buffers().Find(buffer);
    if (!queue || length < 0 || (data == nullptr && length > 0))
        return Refused();
    return queue->Put(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)) ? 0 : Refused();
}

int WbxBufferGet(int buffer, void* data, int length)
{
    const std::shared_ptr<ByteQueue> queue = Buffers().Find(buffer);
    if (!queue || length < 0 || (data == nullptr && length > 0))
        return -1;
    return static_cast<int>(queue->Get(static_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)));
}

int WbxBufferFinilize(int buffer)
{
    const std::shared_ptr<ByteQueue> queue = Buffers().Find(buffer);
    if (!queue)
        return Refused();
    queue->Finish();
    return 0;
}

int WbxTagsCreateContainer(void)
{
    try {
        return Containers().Add(std::make_shared<TagSet>());
    } catch (...) {
        return 0;
    }
}

int WbxTagsDeleteContainer(int container) { return Containers().Remove(container) ? 0 : Refused(); }

int WbxTagsSetTag(int container, int id, const char* text)
{
    const std::shared_ptr<TagSet> tags = Containers().Find(container);
    if (!tags || text == nullptr)
        return Refused();
    std::lock_guard<std::mutex> lock(TagsMutex());
    try {
        return tags->Set(id, text) ? 0 : Refused();
    } catch (...) {
        return Refused();
    }
}

int WbxTagsSetHasID3V1(int container, int flag)
{
    const std::shared_ptr<TagSet> tags = Containers().Find(container);
    if (!tags)
        return Refused();
    std::lock_guard<std::mutex> lock(TagsMutex());
    tags->SetHasId3v1(flag != 0);
    return 0;
}

int WbxTagsSetHasID3V2(int container, int flag)
{
    const std::shared_ptr<TagSet> tags = Containers().Find(container);
    if (!tags)
        return Refused();
    std::lock_guard<std::mutex> lock(TagsMutex());
    tags->SetHasId3v2(flag != 0);
    return 0;
}

int WbxTagsWriteToFile(int container, const char* path)
{
    if (path == nullptr)
        return Refused();
    return WriteTags(container, [path](const TagSet& tags) { return tags.WriteTo(path); });
}

int WbxTagsWriteToDescriptor(int container, int descriptor)
{
    if (descriptor < 0)
        return Refused();
    return WriteTags(container, [descriptor](const TagSet& tags) { return tags.WriteTo(descriptor); });
}

}  // extern "C"
