// IAttribute: a typed record kept in a tree node's attribute map, one per kind.
// Each kind is stored under its own process-wide AttributeKey object; the map
// compares keys by the identity of that object.
#pragma once

namespace FileSys {

class AttributeKey {
public:
    explicit constexpr AttributeKey(const char* name) : name_(name) {}
    AttributeKey(const AttributeKey&) = delete;
    AttributeKey& operator=(const AttributeKey&) = delete;

    const char* GetName() const { return name_; }

private:
    const char* name_;
};

class IAttribute {
public:
    // A new, independent copy of the same kind with the same content (owned
    // by the caller).
    virtual IAttribute* Clone() const = 0;
    virtual ~IAttribute() = default;
};

// The key objects of every attribute kind of the library.
namespace AttrKeys {
extern const AttributeKey ISOAttributes;           // "ISOAttributes"
extern const AttributeKey JolietAttributes;        // "JolietAttributes"
extern const AttributeKey RRAttribs;               // "RRAttribs"
extern const AttributeKey ISOSystemUseAttributes;  // "ISOSystemUseAttributes"
extern const AttributeKey DirectoryAllocAttr;      // "DirectoryAllocAttr"
extern const AttributeKey ISOSessionInfoAttr;      // "ISOSessionInfoAttr"
extern const AttributeKey BootSessionInfoAttr;     // "BootSessionInfoAttr"
extern const AttributeKey StreamDirectory;         // "StreamDirectory"
extern const AttributeKey UDFBuildAttributes;      // "UDFBuildAttributes"
extern const AttributeKey UDFAllocAttributes;      // "UDFAllocAttributes"
extern const AttributeKey UDFSessionInfo;          // "UDFSessionInfo"
extern const AttributeKey SizeOnDiscAttr;          // "SizeOnDiscAttr"
extern const AttributeKey PartialFileAttr;         // "PartialFileAttr"
extern const AttributeKey AudioAttribs;            // "AudioAttribs"
extern const AttributeKey VCDAttributes;           // "VCDAttributes"
}  // namespace AttrKeys

}  // namespace FileSys
