#include "foundation/KFileAttributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/ByteOrder.h"

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kCapabilities[] = "security.capability";

// Where the attributes are read: a descriptor of the file, or, for a
// descriptor opened for the path only (which the descriptor calls do not
// take), the path that leads to it.
class AttributeSource {
public:
    AttributeSource(int descriptor, bool pathOnly)
        : descriptor_(descriptor), path_(pathOnly ? "/proc/self/fd/" + std::to_string(descriptor) : std::string())
    {
    }
    ssize_t List(char* names, std::size_t size) const
    {
        return path_.empty() ? flistxattr(descriptor_, names, size) : listxattr(path_.c_str(), names, size);
    }
    ssize_t Get(const char* name, char* value, std::size_t size) const
    {
        return path_.empty() ? fgetxattr(descriptor_, name, value, size) : getxattr(path_.c_str(), name, value, size);
    }

private:
    int descriptor_;
    std::string path_;
};

// A list or a value whose size may change between the question of its size
// and its reading: asked again while it does not fit (ERANGE).
template <class Call>
bool ReadWhole(Call call, std::string* out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return false;
        out->assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : call(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The owning group's permissions that an ACL allows (its entry within the
// mask); -1 when the value is no ACL. Linux keeps a POSIX ACL as a 4-byte
// version (2), then 8-byte entries {tag, permissions: 16 bits each; id: 32
// bits}, little-endian (ACL_GROUP_OBJ 04h, ACL_MASK 10h).
int OwningGroupBits(const std::string& acl)
{
    constexpr std::uint16_t kGroupObject = 0x04;
    constexpr std::uint16_t kMask = 0x10;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(acl.data());
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || LoadLE32(bytes) != 2)
        return -1;
    int group = -1;
    int mask = 07;
    for (std::size_t at = 4; at < acl.size(); at += 8) {
        const std::uint16_t tag = LoadLE16(bytes + at);
        const int permissions = LoadLE16(bytes + at + 2) & 07;
        if (tag == kGroupObject)
            group = permissions;
        else if (tag == kMask)
            mask = permissions;
    }
    return group < 0 ? -1 : group & mask;
}

// The attributes listed at source, but the file capabilities.
bool ReadAll(const AttributeSource& source, std::vector<std::pair<std::string, std::string>>* attributes)
{
    std::string names;
    if (!ReadWhole([&](char* to, std::size_t size) { return source.List(to, size); }, &names))
        return errno == ENOTSUP;  // a file system without them: there are none
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        if (std::strcmp(name, kCapabilities) == 0)
            continue;
        std::string value;
        if (ReadWhole([&](char* to, std::size_t size) { return source.Get(name, to, size); }, &value))
            attributes->emplace_back(name, std::move(value));
        else if (errno != ENODATA && std::strcmp(name, kAccessAcl) == 0)
            return false;  // who may open the file is not known
    }
    return true;
}

}  // namespace

bool KFileAttributes::Read(int folder, const std::string& name, const struct stat& known)
{
    attributes_.clear();
    known_ = false;
    bool pathOnly = false;
    int descriptor = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        descriptor = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        pathOnly = true;
    }
    if (descriptor < 0)
        return false;
    // Only the file whose status is known: not another one put at its name.
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == known.st_dev &&
        info.st_ino == known.st_ino)
        known_ = ReadAll(AttributeSource(descriptor, pathOnly), &attributes_);
    ::close(descriptor);
    if (!known_)
        attributes_.clear();
    return known_;
}

int KFileAttributes::RemoveAccessAcl(int descriptor)
{
    if (fremovexattr(descriptor, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP)
        return 0;
    return errno;
}

int KFileAttributes::GiveTo(int descriptor, mode_t mode) const
{
    // The ACL the new file took from its folder's default ACL goes first:
    // the replaced file's own ACL, where it had one, takes its place.
    if (const int error = RemoveAccessAcl(descriptor))
        return error;
    mode_t narrowed = known_ ? mode : mode & ~mode_t{S_IRWXG};
    for (const auto& [name, value] : attributes_) {
        if (fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) == 0 || name != kAccessAcl)
            continue;
        const int group = OwningGroupBits(value);
        narrowed = (mode & ~mode_t{S_IRWXG}) | (group < 0 ? 0 : static_cast<mode_t>(group) << 3);
    }
    if (narrowed == mode)
        return 0;
    return fchmod(descriptor, narrowed) == 0 ? 0 : errno;
}
