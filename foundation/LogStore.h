// LogStore: the bytes of the log, in order.
//
// The first bytes are kept in memory. Once they pass the memory limit they
// move into an unlinked temporary file (mode 0600, close-on-exec) in $TMPDIR,
// else /tmp, and later bytes reach that file through a small buffer, so a
// long job's log does not stay in the process's memory. When no such file
// can be made, or a write to it fails, the bytes stay in memory as they
// come; bytes kept already are never lost. A process with a file size limit
// keeps its log in memory; a limit lowered once the file is made makes a
// write fail (SIGXFSZ blocked meanwhile: FileSizeSignalBlock), and the bytes
// from there on stay in memory. The log never draws SIGXFSZ.
//
// The store has no lock of its own and logs nothing: its owner serialises
// every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KFile;

class LogStore {
public:
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t(1) << 20;
    // The most bytes waiting in memory for the file.
    static constexpr std::size_t kBufferSize = std::size_t(64) << 10;

    explicit LogStore(std::size_t memoryLimit = kDefaultMemoryLimit);
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Appends the bytes whole, or throws std::bad_alloc and keeps none.
    void Append(std::string_view bytes);
    // Empties the store and drops its file; a later append may make a new one.
    void Clear();
    std::uint64_t Size() const { return fileSize_ + memory_.size(); }
    bool Empty() const { return Size() == 0; }
    // Writes every byte to the file in order; false when one could not be
    // read back or written.
    bool WriteTo(KFile& file);
    // The bytes held in the process's memory (not yet, or never, in the file).
    std::size_t MemoryBytes() const { return memory_.size(); }
    bool HasFile() const { return descriptor_ >= 0; }

private:
    // Moves the memory into a new temporary file; false when none can be made.
    bool MakeFile();
    // Writes the memory to the end of the file; what cannot be written stays
    // in memory and later bytes stay there too.
    void Flush();
    void DropFile();

    const std::size_t memoryLimit_;
    const std::size_t bufferSize_;
    std::string memory_;  // the bytes after the file's
    int descriptor_ = -1;
    std::uint64_t fileSize_ = 0;
    bool memoryOnly_ = false;  // no file to be made or written until Clear
};
