/*
 * Builds drive entries from class/block and class/scsi_generic below the sysfs root. Scan collects
 * candidates by name, DescribeBlock and DescribeGeneric decide whether a candidate counts, and
 * both leave name, address, bus and transfer to FillFromDevice. KernelNameOf and Describe lead
 * from a node path to the same kind of entry. Scan and Describe read sysfs anew on each call, so a
 * drive that was listed can be gone by the next one.
 */
#include "platform/SysfsRecorders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Platform {

namespace {

// "sr12" with prefix "sr" gives 12; -1 when the rest is not a plain number.
long NumberAfter(const std::string& name, const char* prefix)
{
    const size_t n = std::char_traits<char>::length(prefix);
    // Allows one to six characters after the prefix, so the value stays within 999999 and cannot
    // overflow: "sr" and "sr1234567" both give -1.
    if (name.size() <= n || name.size() > n + 6 || name.compare(0, n, prefix) != 0)
        return -1;
    long value = 0;
    for (size_t i = n; i < name.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// The first line of a small sysfs attribute, trimmed; "" when unreadable.
std::string ReadAttribute(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    line.erase(line.begin(), std::find_if(line.begin(), line.end(), notSpace));
    // base() of the reverse search points just past the last nonblank character, so "DVD  "
    // becomes "DVD". A blank line is already empty here.
    line.erase(std::find_if(line.rbegin(), line.rend(), notSpace).base(), line.end());
    return line;
}

// Kernel names under dir whose form is prefix + number, in number order.
std::vector<std::string> NumberedEntries(const fs::path& dir, const char* prefix)
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    // The error_code forms throw nothing for a missing directory, which simply gives an empty
    // list; an error midway ends the loop and keeps the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long number = NumberAfter(name, prefix);
        if (number >= 0)
            found.emplace_back(number, name);
    }
    // Pairs compare by number first, so sr2 comes before sr10; sorting the names alone would put
    // sr10 first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

bool ParseAddress(const std::string& text, RecorderAddress* address)
{
    int h, c, t, l;
    char tail;
    // The extra %c catches trailing text: "1:0:0:0" converts four fields, "1:0:0:0x" five and
    // "1:0:0" three, and only four is accepted.
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d%c", &h, &c, &t, &l, &tail) != 4)
        return false;
    if (h < 0 || c < 0 || t < 0 || l < 0)
        return false;
    *address = {h, c, t, l};
    return true;
}

// Digits must follow, so "ata2" matches and "ata_port" does not.
bool IsAtaPort(const std::string& component) { return NumberAfter(component, "ata") >= 0; }

// The libata device of an ATA port directory: portDir/link*/dev*/ata_device/dev*/xfer_mode.
// Several devices (master and slave, or a port multiplier): the one whose
// name ends in "." + target.
BusTransfer AtaTransfer(const fs::path& portDir, int target)
{
    std::vector<std::pair<std::string, std::string>> modes;  // device name, xfer_mode
    std::error_code ec;
    for (fs::directory_iterator link(portDir, ec), end; !ec && link != end; link.increment(ec)) {
        if (link->path().filename().string().rfind("link", 0) != 0)
            continue;
        std::error_code ec2;
        for (fs::directory_iterator dev(link->path(), ec2); !ec2 && dev != end; dev.increment(ec2)) {
            const std::string devName = dev->path().filename().string();
            if (devName.rfind("dev", 0) != 0)
                continue;
            const std::string mode = ReadAttribute(dev->path() / "ata_device" / devName / "xfer_mode");
            if (!mode.empty())
                modes.emplace_back(devName, mode);
        }
    }
    std::string mode;
    // A single device is used whatever its name. Among several, target 1 picks "dev1.1" and target
    // 0 picks "dev1.0"; when none matches, mode stays empty and the result is Unknown.
    if (modes.size() == 1) {
        mode = modes.front().second;
    } else {
        std::string suffix(1, '.');
        suffix += std::to_string(target);
        for (const auto& m : modes) {
            // The size test comes first because the subtraction would wrap for a name shorter than
            // the suffix.
            if (m.first.size() > suffix.size() &&
                m.first.compare(m.first.size() - suffix.size(), suffix.size(), suffix) == 0)
                mode = m.second;
        }
    }
    if (mode.empty())
        return BusTransfer::Unknown;
    if (mode.rfind("PIO", 0) == 0)
        return BusTransfer::ProgrammedIo;
    // Matches anywhere in the text, so "MWDMA2" and "UDMA/33" both count.
    if (mode.find("DMA") != std::string::npos)
        return BusTransfer::Dma;
    return BusTransfer::Unknown;
}

}  // namespace

SysfsRecorders::SysfsRecorders(std::string sysfsRoot, std::string devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot))
{
}

std::vector<SysfsRecorder> SysfsRecorders::Scan() const
{
    std::vector<SysfsRecorder> found;
    for (const std::string& name : NumberedEntries(fs::path(sysfsRoot_) / "class" / "block", "sr")) {
        SysfsRecorder entry;
        if (DescribeBlock(name, &entry))
            found.push_back(std::move(entry));
    }
    for (const std::string& name : NumberedEntries(fs::path(sysfsRoot_) / "class" / "scsi_generic", "sg")) {
        SysfsRecorder entry;
        if (DescribeGeneric(name, &entry))
            found.push_back(std::move(entry));
    }
    return found;
}

bool SysfsRecorders::Describe(const std::string& kernelName, SysfsRecorder* entry) const
{
    if (NumberAfter(kernelName, "sr") >= 0)
        return DescribeBlock(kernelName, entry);
    if (NumberAfter(kernelName, "sg") >= 0)
        return DescribeGeneric(kernelName, entry);
    return false;
}

std::string SysfsRecorders::KernelNameOf(const std::string& node) const
{
    const std::string prefix = devRoot_ + "/";
    // A plain text comparison that follows no links: with devRoot "/dev", "/dev/sr0" gives "sr0",
    // while "/dev/cdrom" gives "" even if it links to sr0.
    if (node.size() <= prefix.size() || node.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    const std::string name = node.substr(prefix.size());
    // Since only digits may follow the prefix, the returned name holds no slash and can be joined
    // to a sysfs path as it is.
    if (NumberAfter(name, "sr") < 0 && NumberAfter(name, "sg") < 0)
        return std::string();
    return name;
}

bool SysfsRecorders::DescribeBlock(const std::string& kernelName, SysfsRecorder* entry) const
{
    const fs::path device = fs::path(sysfsRoot_) / "class" / "block" / kernelName / "device";
    std::error_code ec;
    // Follows the device link; a missing or dangling one gives false instead of an exception.
    if (!fs::is_directory(device, ec))
        return false;
    entry->kernelName = kernelName;
    entry->node = devRoot_ + "/" + kernelName;
    FillFromDevice(device.string(), entry);
    return true;
}

bool SysfsRecorders::DescribeGeneric(const std::string& kernelName, SysfsRecorder* entry) const
{
    const fs::path device = fs::path(sysfsRoot_) / "class" / "scsi_generic" / kernelName / "device";
    std::error_code ec;
    if (!fs::is_directory(device, ec))
        return false;
    // SPC-4 6.6.2 peripheral device type: 5 CD/DVD device, 4 write-once device.
    const std::string type = ReadAttribute(device / "type");
    // An unreadable type attribute reads as "" and is turned down here as well.
    if (type != "5" && type != "4")
        return false;
    // Listed through its sr block device when it has one.
    if (!NumberedEntries(device / "block", "sr").empty())
        return false;
    // entry is written only from here on, so a false result leaves it untouched.
    entry->kernelName = kernelName;
    entry->node = devRoot_ + "/" + kernelName;
    FillFromDevice(device.string(), entry);
    return true;
}

void SysfsRecorders::FillFromDevice(const std::string& deviceDir, SysfsRecorder* entry) const
{
    const fs::path device(deviceDir);
    std::string name = ReadAttribute(device / "vendor");
    const std::string model = ReadAttribute(device / "model");
    // The blank goes only between two nonempty parts, so a drive without a vendor text gets no
    // leading space.
    if (!model.empty())
        name += (name.empty() ? "" : " ") + model;
    entry->name = name;

    std::error_code ec;
    // Resolves the link to the device's real place in the tree, which both the address and the bus
    // are read from. A path ending in ata2/host1/target1:0:0/1:0:0:0 gives the address 1:0:0:0 and
    // the port directory ata2. If this fails, the drive is still listed, with unknown bus and
    // transfer.
    const fs::path real = fs::canonical(device, ec);
    if (ec) {
        entry->bus = BusType::Unknown;
        entry->transfer = BusTransfer::Unknown;
        return;
    }
    entry->hasAddress = ParseAddress(real.filename().string(), &entry->address);

    // The bus from the components of the device path, nearest the root first:
    // a USB bridge may sit in front of an ATA chip, never the reverse.
    // Only the part below the sysfs root counts.
    fs::path walked = fs::canonical(fs::path(sysfsRoot_), ec);
    // If the root cannot be resolved, walked starts empty and the absolute path is walked whole,
    // so walked still names real directories.
    const fs::path below = ec ? real : real.lexically_relative(walked);
    fs::path ataPort;
    bool usb = false, firewire = false;
    for (const fs::path& part : below) {
        // Extended for every component, because AtaTransfer needs the full directory of the port
        // and not just its name.
        walked /= part;
        const std::string c = part.string();
        if (c.rfind("usb", 0) == 0)
            usb = true;
        else if (c.rfind("fw", 0) == 0 || c.find("firewire") != std::string::npos)
            firewire = true;
        else if (IsAtaPort(c) && ataPort.empty())
            ataPort = walked;
    }
    // Decided only after the whole walk. Scsi is what remains when no component matched, not
    // something the path states.
    if (usb) {
        entry->bus = BusType::Usb;
        entry->transfer = BusTransfer::OtherBus;
    } else if (firewire) {
        entry->bus = BusType::Ieee1394;
        entry->transfer = BusTransfer::OtherBus;
    } else if (!ataPort.empty()) {
        entry->bus = BusType::Atapi;
        // Without an address target 0 is assumed, which matters only when the port has several
        // devices.
        entry->transfer = AtaTransfer(ataPort, entry->hasAddress ? entry->address.target : 0);
    } else {
        entry->bus = BusType::Scsi;
        entry->transfer = BusTransfer::OtherBus;
    }
}

}  // namespace Platform
