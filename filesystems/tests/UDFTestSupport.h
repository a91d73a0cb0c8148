// Helpers of the UDF tests: the fixture tree, laying it out at a revision
// and partition type, the expected names, and udf_check.py; the peer
// readers (libudfread, udfclient) come from testing/filesystems.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFSessionLayout.h"
#include "foundation/Checksum.h"
#include "testing/filesystems/ISOTestSupport.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace udftest {

// Nested folders, a 0-byte file, a hidden file, non-ASCII names, names that
// collide once made valid for UDF, names that differ only in case, names
// with trailing dots, a directory whose identifiers fill more
// than a block (with an identifier whose tag crosses a block boundary where
// nothing prevents it), and a file of several sectors.
inline void MakeFixture(const std::string& root)
{
    for (const char* d : {"", "/docs", "/docs/deep", "/docs/deep/deeper", "/docs/Ордер", "/many", "/empty dir"})
        mkdir((root + d).c_str(), 0755);
    qlntest::WriteFile(root + "/readme.txt", "hello\n");
    qlntest::WriteFile(root + "/empty.txt", "");
    qlntest::WriteFile(root + "/.hidden", "hidden\n");
    qlntest::WriteFile(root + "/Größe – ünïcødé.txt", "umlaut\n");
    qlntest::WriteFile(root + "/日本語のファイル名.txt", "nihongo\n");
    qlntest::WriteFile(root + "/what?.txt", "question");
    qlntest::WriteFile(root + "/what*.txt", "star");
    qlntest::WriteFile(root + "/what_.txt", "underscore");
    // Linux names: names that differ only in case, trailing dots.
    qlntest::WriteFile(root + "/Case.txt", "upper");
    qlntest::WriteFile(root + "/case.txt", "lower");
    qlntest::WriteFile(root + "/...", "three dots");
    qlntest::WriteFile(root + "/trailing.", "one dot");
    std::string pattern(100000, 0);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>((i * 131) ^ (i >> 7));
    qlntest::WriteFile(root + "/docs/deep/deeper/pattern.bin", pattern);
    qlntest::WriteFile(root + "/docs/deep/sector.bin", std::string(2048, 's'));
    qlntest::WriteFile(root + "/docs/Ордер/файл.txt", "cyrillic");
    for (int i = 0; i < 60; ++i)
        qlntest::WriteFile(root + "/many/entry number " + std::to_string(i) + " with a fairly long name" +
                                   std::string(i % 4, '+') + ".txt",
                           std::to_string(i));
}

// The fixture as a tree; the node of ".hidden" carries the hidden bit.
inline std::unique_ptr<FileSys::DirectoryImpl> MakeTree(const std::string& folder)
{
    std::unique_ptr<FileSys::DirectoryImpl> root(FileSys::NewDirectory(FSTimes::Now(), 0));
    isotest::AddFolder(root.get(), folder);
    if (FileSys::FSObject* hidden = root->FindByPath(KString("\\.hidden")))
        hidden->SetAttributes(hidden->GetAttributes() | FileSys::kAttrHidden);
    return root;
}

// Path (UDF names, "/" separated) -> size of every node below dir.
inline void ExpectedTree(const FileSys::Directory* dir, const std::string& prefix,
                         std::map<std::string, std::uint64_t>& out)
{
    for (const FileSys::FSObject* child : *dir) {
        const std::string path = prefix + "/" + FileSys::UDFLib::GetUDFName(child).ToUtf8();
        out[path] = child->IsFile() ? child->GetSize() : 0;
        if (const FileSys::Directory* sub = child->AsDirectory())
            ExpectedTree(sub, path, out);
    }
}

// The name as udfdump and udfclient show it (OSTA UDF 6.7.1): every run of
// characters beyond ASCII becomes one '_', and a changed name gets '#' and
// the CRC of its CS0 characters in front of its extension.
inline std::string OstaName(const KString& name)
{
    std::string base, out;
    bool changed = false, inRun = false;
    std::vector<std::uint8_t> be;
    for (char16_t u : name.View()) {
        be.push_back(static_cast<std::uint8_t>(u >> 8));
        be.push_back(static_cast<std::uint8_t>(u));
        if (u > 127 || u == '/' || u < 0x20) {
            changed = true;
            if (!inRun)
                out += '_';
            inRun = true;
        } else {
            out += static_cast<char>(u);
            inRun = false;
        }
    }
    if (!changed)
        return out;
    char crc[8];
    std::snprintf(crc, sizeof crc, "#%04X", Crc16Update(0, be.data(), static_cast<unsigned>(be.size())));
    const std::size_t dot = out.rfind('.');
    return dot == std::string::npos || dot == 0 ? out + crc : out.substr(0, dot) + crc + out.substr(dot);
}

// A copy of the source tree under the names a reader shows (hard links).
inline void LinkTree(const FileSys::Directory* dir, const std::string& to,
                     const std::function<std::string(const FileSys::FSObject*)>& nameOf)
{
    mkdir(to.c_str(), 0755);
    for (const FileSys::FSObject* child : *dir) {
        const std::string path = to + "/" + nameOf(child);
        if (const FileSys::File* f = child->AsFile())
            link(f->GetSourcePath().GetAnsi(), path.c_str());
        else
            LinkTree(child->AsDirectory(), path, nameOf);
    }
}

inline std::string UdfName(const FileSys::FSObject* node) { return FileSys::UDFLib::GetUDFName(node).ToUtf8(); }
inline std::string OstaUdfName(const FileSys::FSObject* node) { return OstaName(FileSys::UDFLib::GetUDFName(node)); }

// udf_check.py (it needs the python3 module crccheck) with the arguments.
inline qlntest::ToolRun UdfCheck(const std::vector<std::string>& arguments)
{
    return qlntest::RunPythonFile(QLN_SOURCE_DIR "/filesystems/tests/udf_check.py", arguments);
}

}  // namespace udftest
