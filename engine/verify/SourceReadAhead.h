// SourceReadAhead: reads the source files of a verification ahead of the
// comparison, on a thread of its own, in the order the comparison takes
// them, into a bounded ring of blocks (8 MB), so that reading the sources
// overlaps reading the discs back, across files as well as within one: the
// verification's counterpart of the burn's read-ahead of source files.
//
// Each source is read to its end, in blocks of kBlockBytes; a source that
// cannot be opened, or fails while it is read, gives one block that says so,
// in its turn, so the comparison reports it where it would have read it.
//
// Threads: Next and Release are called by the comparing thread only. When
// the reading thread cannot be started, Next reads each block itself. The
// destructor stops and joins the thread, also in the middle of the files (an
// abort).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "foundation/KFile.h"
#include "foundation/KThread.h"

namespace Projects {

class SourceReadAhead {
public:
    static constexpr std::uint32_t kBlockBytes = 262144;
    static constexpr std::size_t kBlocks = 32;

    enum class Kind { kData, kCannotOpen, kReadError };
    struct Block {
        const FileSys::File* file = nullptr;
        Kind kind = Kind::kData;
        std::uint32_t length = 0;  // bytes of data (kData)
        bool last = true;          // the file has no further block
        std::vector<std::uint8_t> data;
    };

    // files: in the order of the comparison, each with a source path; not owned.
    explicit SourceReadAhead(std::vector<const FileSys::File*> files);
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    // Starts the reading thread; false when it cannot be started (Next then
    // reads itself).
    bool Start();
    // The next block in order, valid until Release. After the last file, a
    // block without a file.
    const Block& Next();
    void Release();

private:
    class Reader : public KThread {
    public:
        explicit Reader(SourceReadAhead& owner) : owner_(owner) {}
        ~Reader() override;
        void Run() override { owner_.Work(); }

    private:
        SourceReadAhead& owner_;
    };

    void Work();
    // Fills block with the next piece of the files; false after the last.
    bool Produce(Block& block);

    std::vector<const FileSys::File*> files_;
    // The reading side: the next file and its open source.
    std::size_t nextFile_ = 0;
    KFile source_;
    bool open_ = false;

    std::mutex mutex_;
    std::condition_variable filled_;   // a block is ready, or the files ended
    std::condition_variable emptied_;  // a block was released, or stop
    // Under mutex_ while the thread runs: the ring, its consumer and
    // producer positions, the ready blocks, the end of the files, the stop.
    std::vector<Block> blocks_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t ready_ = 0;
    bool ended_ = false;
    bool stop_ = false;
    bool threaded_ = false;
    Block none_;
    std::unique_ptr<Reader> reader_;
};

}  // namespace Projects
