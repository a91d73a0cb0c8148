// NonCopyableMix: empty base of objects that are never copied (locks, events,
// threads, file-tree nodes). Copy construction and copy assignment are deleted.
#pragma once

class NonCopyableMix {
public:
    NonCopyableMix(const NonCopyableMix&) = delete;
    NonCopyableMix& operator=(const NonCopyableMix&) = delete;

protected:
    NonCopyableMix() = default;
    ~NonCopyableMix() = default;
};
