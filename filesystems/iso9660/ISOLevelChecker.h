// Name checkers of the ISO 9660 builder: whether a node's own name can be
// used as its identifier at the chosen interchange level, the length limits
// of made names, the largest file and the deepest directory allowed.
#pragma once

#include <cstdint>

#include "foundation/KString.h"
#include "foundation/KUniqueNameGenerator.h"

namespace FileSys::ISOLib {

class IISOLevelChecker {
public:
    virtual void SetAllowLowerCase(bool allow) = 0;
    virtual bool IsValidFileName(const KString& name) const = 0;
    virtual bool IsValidDirectoryName(const KString& name) const = 0;
    virtual bool IsValidFileSize(std::uint64_t bytes) const = 0;
    virtual const NameLengthLimits* GetFileNameLimits() const = 0;
    virtual const NameLengthLimits* GetDirectoryNameLimits() const = 0;
    // The root's children have depth 1; true when a directory may lie at
    // depth (1 to 8), or always when relaxed.
    virtual bool IsDepthAllowed(int depth, bool relaxed) const = 0;
    virtual ~IISOLevelChecker() = default;
};

// Levels 1 to 3 (ECMA-119 10.1 to 10.3): names of d-characters with one dot
// in file names; with the lower-case flag, a-z are accepted as well. Level 1
// names are 8.3; levels 2 and 3 allow 31 characters; files of 2 GB and more
// need level 3.
class ISOLevel1Checker : public IISOLevelChecker {
public:
    void SetAllowLowerCase(bool allow) override { allowLowerCase_ = allow; }
    bool IsValidFileName(const KString& name) const override;
    bool IsValidDirectoryName(const KString& name) const override;
    bool IsValidFileSize(std::uint64_t bytes) const override;
    const NameLengthLimits* GetFileNameLimits() const override;
    const NameLengthLimits* GetDirectoryNameLimits() const override;
    bool IsDepthAllowed(int depth, bool relaxed) const override;

protected:
    bool allowLowerCase_ = false;
};

class ISOLevel2Checker : public ISOLevel1Checker {
public:
    bool IsValidFileName(const KString& name) const override;
    bool IsValidDirectoryName(const KString& name) const override;
    const NameLengthLimits* GetFileNameLimits() const override;
    const NameLengthLimits* GetDirectoryNameLimits() const override;
};

// Level 3 (ECMA-119 10.3) keeps the names of level 2 and lifts the size
// limit: a file may be recorded in several extents.
class ISOLevel3Checker : public ISOLevel2Checker {
public:
    bool IsValidFileSize(std::uint64_t bytes) const override;
};

// The relaxed Romeo names: up to 128 characters, case kept (the flag is
// ignored), files below 2 GB.
class ISORomeoChecker : public ISOLevel1Checker {
public:
    void SetAllowLowerCase(bool) override {}
    bool IsValidFileName(const KString& name) const override;
    bool IsValidDirectoryName(const KString& name) const override;
    const NameLengthLimits* GetFileNameLimits() const override;
    const NameLengthLimits* GetDirectoryNameLimits() const override;
};

// Forwards everything to the wrapped checker (owned).
class ISOCheckerDecoratorBase : public IISOLevelChecker {
public:
    explicit ISOCheckerDecoratorBase(IISOLevelChecker* inner) : inner_(inner) {}
    ~ISOCheckerDecoratorBase() override { delete inner_; }
    ISOCheckerDecoratorBase(const ISOCheckerDecoratorBase&) = delete;
    ISOCheckerDecoratorBase& operator=(const ISOCheckerDecoratorBase&) = delete;

    void SetAllowLowerCase(bool allow) override { inner_->SetAllowLowerCase(allow); }
    bool IsValidFileName(const KString& name) const override { return inner_->IsValidFileName(name); }
    bool IsValidDirectoryName(const KString& name) const override { return inner_->IsValidDirectoryName(name); }
    bool IsValidFileSize(std::uint64_t bytes) const override { return inner_->IsValidFileSize(bytes); }
    const NameLengthLimits* GetFileNameLimits() const override { return inner_->GetFileNameLimits(); }
    const NameLengthLimits* GetDirectoryNameLimits() const override { return inner_->GetDirectoryNameLimits(); }
    bool IsDepthAllowed(int depth, bool relaxed) const override { return inner_->IsDepthAllowed(depth, relaxed); }

private:
    IISOLevelChecker* inner_;
};

// Names of up to 207 characters, case kept.
class ISOLongNamesCheckerDecorator : public ISOCheckerDecoratorBase {
public:
    using ISOCheckerDecoratorBase::ISOCheckerDecoratorBase;

    bool IsValidFileName(const KString& name) const override;
    bool IsValidDirectoryName(const KString& name) const override;
    const NameLengthLimits* GetFileNameLimits() const override;
    const NameLengthLimits* GetDirectoryNameLimits() const override;
};

// Level 1, 2, 3 or 4 (Romeo), wrapped for long names when asked; null for
// any other level. The caller owns the result.
IISOLevelChecker* CreateISOLevelChecker(int level, bool longNames);

}  // namespace FileSys::ISOLib
