// HeldDescriptor: a descriptor the library holds for a job (the image's
// folder and its listings, the folder of a file written whole, a recorder
// taken exclusively), held from forked children from its open to its close
// (JobDescriptors) and closed with its owner. It is moved, never copied:
// one owner closes it, once.
#pragma once

#include "foundation/JobDescriptors.h"

class HeldDescriptor {
public:
    HeldDescriptor() = default;
    // The descriptor open answers (-1 when it fails, errno set by open),
    // held from its first instant.
    template <class Open>
    explicit HeldDescriptor(Open&& open) : descriptor_(JobDescriptors::OpenHeld(open))
    {
    }
    // Closes it (errno left as it was).
    ~HeldDescriptor();
    HeldDescriptor(HeldDescriptor&& other) noexcept;
    // Closes the one held (errno left as it was), then takes other's.
    HeldDescriptor& operator=(HeldDescriptor&& other) noexcept;
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;

    // The descriptor; -1 when none is open.
    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }

    // Closes it now: 0, or the errno of close(2) (the descriptor is gone
    // either way); 0 when none is open.
    int Close();
    // Closes it through close, a call that owns the descriptor by now
    // (closedir of the listing fdopendir made over it) and answers as
    // close(2) does: 0, or its errno; 0 when none is open.
    template <class CloseThrough>
    int CloseWith(CloseThrough&& close)
    {
        const int descriptor = Take();
        if (descriptor < 0)
            return 0;
        return JobDescriptors::CloseHeld(descriptor, close) == 0 ? 0 : ErrorOfClose();
    }

private:
    // The descriptor, given up by this object.
    int Take();
    // The errno a failed close left (EIO when none).
    static int ErrorOfClose();
    // Close, errno left as it was.
    void Drop();

    int descriptor_ = -1;
};
