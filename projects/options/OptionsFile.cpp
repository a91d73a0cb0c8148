/*
 * Turns an options record into XML text and back, and keeps that text in a local file. Saving
 * builds a tree with one element per field, prints it into memory and only then replaces the file.
 * Loading reads the bytes, parses them and looks each element up by name, so the order of elements
 * does not matter to it. Unset markers travel as values of their own (255, -1, Unknown), which
 * keeps an unset field distinct from a zero one.
 */
#include "projects/options/OptionsFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

#include "foundation/ILogger.h"
#include "foundation/KFile.h"
#include "foundation/KFileReplacement.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "foundation/XmlNode.h"
#include "foundation/XmlReader.h"
#include "foundation/XmlWriter.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace {

// Written as the root's name and demanded again by LoadOptions, so changing it makes existing
// files unreadable.
constexpr const char* kRootName = "QuillonProjectOptions";

// Values outside the three known methods, the unset marker among them, share the name "Unknown".
const char* WriteMethodName(std::int32_t method)
{
    switch (method) {
    case QLN_WRITE_TAO:
        return "TAO";
    case QLN_WRITE_DAO:
        return "DAO";
    case QLN_WRITE_DAO96:
        return "DAO96";
    default:
        return "Unknown";
    }
}

// Inverse of WriteMethodName. The comparison is case sensitive, and unrecognised or empty text, as
// from a missing element, falls back to track at once.
std::int32_t WriteMethodFromName(const std::string& name)
{
    if (name == "TAO")
        return QLN_WRITE_TAO;
    if (name == "DAO")
        return QLN_WRITE_DAO;
    if (name == "DAO96")
        return QLN_WRITE_DAO96;
    if (name == "Unknown")
        return QLN_UNSET_INT;  // what an unset method is written as
    return QLN_WRITE_TAO;
}

// Keeps three states apart: unset, zero and set. A set flag is normalised, so a byte of 7 is
// written as "1".
const char* FlagText(std::uint8_t flag)
{
    if (flag == QLN_UNSET_BYTE)
        return "255";
    return flag != 0 ? "1" : "0";
}

// The decimal value at the start of text as atoi reads it (white space, a
// sign, digits), limited to the 32-bit range; 0 when there is none.
std::int32_t IntegerValue(const std::string& text)
{
    // strtoll saturates at its own limits, so even an overlong number ends at the right 32-bit
    // bound: "3000000000" becomes 2147483647.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < INT32_MIN)
        return INT32_MIN;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

// Text without a leading number gives 0 and so a cleared flag. 255 survives as the unset marker,
// and other nonzero numbers, such as 2 or -1, become 1.
std::uint8_t FlagValue(const std::string& text)
{
    std::int32_t value = IntegerValue(text);
    if (value == QLN_UNSET_BYTE)
        return QLN_UNSET_BYTE;
    return value != 0 ? 1 : 0;
}

// The node is filled through the reference within this call, so nothing here still holds it when a
// later emplace_back grows the list.
void AddElement(XmlNode& root, const char* name, std::string text)
{
    XmlNode& child = root.sub_nodes.emplace_back(&root);
    child.name = name;
    child.text = std::move(text);
}

// N comes from the array itself, so a field filled to its last byte without a terminator is read
// to its end and no further.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The text of the first element of that name; empty when there is none.
std::string ElementText(XmlNode& root, const char* name)
{
    XmlNode* node = root.GetSubNode(name);
    // A missing element and an empty one look the same to LoadOptions: an empty text, the number 0
    // or a cleared flag.
    return node != nullptr ? node->text : std::string();
}

// Lets callers pass no logger: null selects the shared KLogger.
ILogger* LoggerOr(ILogger* logger) { return logger != nullptr ? logger : KLogger::Instance(); }

}  // namespace

bool SaveOptions(std::ostream& out, const ProjectOptions& record)
{
    // Each element name below is looked up again in LoadOptions. A new field needs a line in both
    // functions, or it reads back as zero.
    XmlNode root;
    root.name = kRootName;
    AddElement(root, "VolumeLabel", FieldText(record.VolumeLabel));
    AddElement(root, "WriteMethod", WriteMethodName(record.WriteMethod));
    AddElement(root, "JolietFileSystem", FlagText(record.Joliet));
    AddElement(root, "Bootable", FlagText(record.Bootable));
    AddElement(root, "BootImage", FieldText(record.BootImage));
    AddElement(root, "Finalize", FlagText(record.Finalize));
    AddElement(root, "TestBurn", FlagText(record.TestBurn));
    AddElement(root, "PerformOPC", FlagText(record.PerformOPC));
    AddElement(root, "VerifyAfterBurn", FlagText(record.VerifyAfterBurn));
    AddElement(root, "CacheSize", std::to_string(record.CacheSize));
    AddElement(root, "UnderrunProtection", FlagText(record.UnderrunProtection));
    AddElement(root, "EjectAfterBurn", FlagText(record.EjectAfterBurn));
    AddElement(root, "AutoErase", FlagText(record.AutoErase));
    AddElement(root, "RockRidgeFileSystem", FlagText(record.RockRidge));
    AddElement(root, "NCopies", std::to_string(record.NCopies));
    AddElement(root, "PadDataTracks", FlagText(record.PadDataTracks));
    WriteXml(out, root);
    // A failed write stays recorded in the stream's state, so one check at the end covers the
    // whole document.
    return out.good();
}

bool LoadOptions(std::istream& in, ProjectOptions& record)
{
    // Clears the reserved bytes too, which no element fills, so nothing of the caller's earlier
    // memory remains in the record.
    std::memset(&record, 0, sizeof record);
    const std::string document{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    std::istringstream parsed(document);
    XmlNode root;
    // The root name is compared only after a successful parse. A well-formed document of another
    // kind is refused here, before a field is read.
    if (ReadXml(parsed, root, 0) != XmlStatus::Ok || root.name != kRootName)
        return false;

    std::string label = ElementText(root, "VolumeLabel");
    // The width passed is the field's own, so a longer label from the file is cut at a character
    // boundary and still ends in a zero byte.
    Projects::CopyTextField(record.VolumeLabel, sizeof record.VolumeLabel, label.data(), label.size());
    record.WriteMethod = WriteMethodFromName(ElementText(root, "WriteMethod"));
    record.Joliet = FlagValue(ElementText(root, "JolietFileSystem"));
    record.Bootable = FlagValue(ElementText(root, "Bootable"));
    std::string bootImage = ElementText(root, "BootImage");
    Projects::CopyTextField(record.BootImage, sizeof record.BootImage, bootImage.data(), bootImage.size());
    record.Finalize = FlagValue(ElementText(root, "Finalize"));
    record.TestBurn = FlagValue(ElementText(root, "TestBurn"));
    record.PerformOPC = FlagValue(ElementText(root, "PerformOPC"));
    record.VerifyAfterBurn = FlagValue(ElementText(root, "VerifyAfterBurn"));
    record.CacheSize = IntegerValue(ElementText(root, "CacheSize"));
    record.UnderrunProtection = FlagValue(ElementText(root, "UnderrunProtection"));
    record.EjectAfterBurn = FlagValue(ElementText(root, "EjectAfterBurn"));
    record.AutoErase = FlagValue(ElementText(root, "AutoErase"));
    record.RockRidge = FlagValue(ElementText(root, "RockRidgeFileSystem"));
    record.NCopies = IntegerValue(ElementText(root, "NCopies"));
    record.PadDataTracks = FlagValue(ElementText(root, "PadDataTracks"));
    return true;
}

namespace Projects {

int WriteOptionsFile(const KString& path, const ProjectOptions& record, ILogger* logger)
{
    // The document is formatted in memory first, so a failure at this stage returns before the
    // path is touched.
    std::ostringstream document;
    if (!SaveOptions(document, record)) {
        LoggerOr(logger)->LogFormat(LogLevel::Normal, "Error: the options file \"%s\" could not be written.",
                                    path.GetAnsi());
        return Result::CouldNotCreateFile;
    }
    // An existing file is replaced whole under a temporary name: a named
    // pipe, a device or a folder at the path is refused at once, never
    // waited on, and a write that fails leaves the earlier file as it was.
    const std::string bytes = document.str();
    KFileReplacement file;
    const KFileReplacement::Begun begun = file.Begin(path, true);
    if (begun == KFileReplacement::Begun::NotRegular) {
        LoggerOr(logger)->LogFormat(LogLevel::Normal,
                                    "Error: the options file \"%s\" could not be written: the path names no "
                                    "regular file.",
                                    path.GetAnsi());
        return Result::CouldNotCreateFile;
    }
    // The chain stops at the first failure: Commit runs only after Begin succeeded and Write took
    // every byte, so a short write never replaces the earlier file.
    const bool written = begun == KFileReplacement::Begun::Ok &&
                         file.Write(bytes.data(), static_cast<int>(bytes.size())) == bytes.size() && file.Commit() == 0;
    if (!written) {
        // EIO stands in when no error number was recorded, so the message does not give the text
        // for "no error".
        LoggerOr(logger)->LogFormat(LogLevel::Normal, "Error: the options file \"%s\" could not be written (%s).",
                                    path.GetAnsi(), std::strerror(file.GetError() != 0 ? file.GetError() : EIO));
        return Result::CouldNotCreateFile;
    }
    return 0;
}

int ReadOptionsFile(const KString& path, ProjectOptions& record, ILogger* logger)
{
    std::string bytes;
    const KFile::ReadResult read = KFile::ReadRegular(path, static_cast<std::size_t>(kMaxOptionsFileSize), &bytes);
    if (read == KFile::ReadResult::NotRegular) {
        LoggerOr(logger)->LogFormat(LogLevel::Normal,
                                    "Error: the options file \"%s\" could not be opened as a regular file.",
                                    path.GetAnsi());
        return Result::FileNotOpened;
    }

    // LoadOptions clears its target before it parses, so it works on a local record. The caller's
    // record changes only by the assignment at the end.
    ProjectOptions loaded;
    std::istringstream document(bytes);
    // TooBig is tested first, so the content of an oversized file is not parsed.
    if (read == KFile::ReadResult::TooBig || !LoadOptions(document, loaded)) {
        LoggerOr(logger)->LogFormat(LogLevel::Normal, "Error: \"%s\" is not a valid options file.", path.GetAnsi());
        return Result::InvalidFileFormat;
    }
    record = loaded;
    return 0;
}

}  // namespace Projects
