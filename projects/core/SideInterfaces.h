// The side interfaces of a project: small abstract classes beside IProject,
// each over one option record or one extra operation. Callers find them with
// a checked cast of the project (dynamic_cast); a project without one gives
// null, which the session answers with Result::NotAllowedForBurner (20).
// Every operation returns a result code.
#pragma once

#include "records/AudioFileProperty.h"
#include "records/BootInfoEx.h"
#include "records/ISOInfoEx.h"
#include "records/OptionRecords.h"

namespace FileSys {
class Directory;
}

namespace Projects {

// Data projects that continue a disc: ISO, UDF, ISO+UDF, DVD-Video, Blu-ray,
// mixed mode, Video CD and Super Video CD.
class ISupportMultisession {
public:
    virtual ~ISupportMultisession() = default;
    // Replaces the project's tree by a deep copy of an imported session's root.
    virtual int ImportSession(const FileSys::Directory* root) = 0;
    // True while the project holds the identity of an imported disc (the
    // project then never erases the disc it continues).
    virtual bool HoldsImportedDisc() const = 0;
};

// ISO 9660 volume settings: ISO, ISO+UDF, DVD-Video, mixed mode.
class ISupportISOInfoEx {
public:
    virtual ~ISupportISOInfoEx() = default;
    virtual int SetISOInfoEx(const ISOInfoEx& record) = 0;
    virtual int GetISOInfoEx(ISOInfoEx& record) = 0;
};

// El Torito boot settings: ISO, ISO+UDF, DVD-Video.
class ISupportBootInfoEx {
public:
    virtual ~ISupportBootInfoEx() = default;
    virtual int SetBootInfoEx(const BootInfoEx& record) = 0;
    virtual int GetBootInfoEx(BootInfoEx& record) = 0;
};

// UDF options: UDF, ISO+UDF, DVD-Video, Blu-ray. The setter takes the fields
// that the record's field mask names; the getter fills those fields.
class ISupportUDFOptions {
public:
    virtual ~ISupportUDFOptions() = default;
    virtual int SetUDFOptions(const UDFOptionsEx& record) = 0;
    virtual int GetUDFOptions(UDFOptionsEx& record) = 0;
};

// Compression and encryption of the file data: ISO.
class ISupportCompressEncrypt {
public:
    virtual ~ISupportCompressEncrypt() = default;
    virtual int SetCompressEncrypt(const CompressEncrypt& record) = 0;
    virtual int GetCompressEncrypt(CompressEncrypt& record) = 0;
};

// DVD-Video layout options: DVD-Video.
class ISupportDVDVideoOptions {
public:
    virtual ~ISupportDVDVideoOptions() = default;
    virtual int SetDVDVideoOptions(const DVDVideoOptions& record) = 0;
    virtual int GetDVDVideoOptions(DVDVideoOptions& record) = 0;
};

// Audio track properties and CD-Text: audio, mixed mode.
class ISupportAudioProperties {
public:
    virtual ~ISupportAudioProperties() = default;
    virtual int SetAudioFileProperty(const AudioFileProperty& property) = 0;
    virtual int SetWriteCDTextInUnicode(bool unicode) = 0;
    virtual int GetWriteCDTextInUnicode(bool& unicode) = 0;
};

}  // namespace Projects
