// ConfigurationReply: feature descriptors (MMC-6 5.3).
#include "testing/ConfigurationReply.h"

#include "testing/EmulatedMedium.h"

#include <algorithm>
#include <vector>

namespace Testing {

namespace {

// Assembles the reply to a feature query from a drive model and the medium loaded in it, which may
// be null. CollectFeatures builds the whole feature list through a FeatureList: the model mostly
// decides which features exist and what they contain, the medium which of them are current. Build
// then filters that list by request type and starting feature and serializes it behind an 8-byte
// header. Nothing is cached, so a change of medium shows in the next reply.
struct Feature {
    uint16_t code;
    uint8_t version;
    bool persistent;
    bool current;
    std::vector<uint8_t> data;  // bytes from descriptor byte 4 on
};

// Collects features while answering two different questions: Has asks what the drive model
// supports, Is and Family ask what is loaded now. It keeps the model by reference and the medium
// by pointer, so both must outlive it.
class FeatureList {
public:
    FeatureList(const DriveModel& model, const EmulatedMedium* medium) : model_(model), medium_(medium) {}

    bool Is(std::initializer_list<MediumKind> kinds) const
    {
        // Without a medium this is false, so callers need no null check of their own.
        return medium_ && std::find(kinds.begin(), kinds.end(), medium_->GetKind()) != kinds.end();
    }
    bool Has(MediumKind kind) const { return model_.Supports(kind); }
    bool Family(MediumFamily f) const { return medium_ && medium_->GetProfile().family == f; }

    void Add(uint16_t code, uint8_t version, bool persistent, bool current, std::vector<uint8_t> data = {})
    {
        // Descriptor data come in multiples of four bytes: the five bytes given for feature 0021h
        // go out as eight.
        while (data.size() % 4 != 0)
            data.push_back(0);
        features_.push_back({code, version, persistent, current, std::move(data)});
    }

    // Moves the list out, so this is the last call on the object.
    std::vector<Feature> Take() { return std::move(features_); }

private:
    const DriveModel& model_;
    const EmulatedMedium* medium_;
    std::vector<Feature> features_;
};

std::vector<uint8_t> Be32(uint32_t v)
{
    std::vector<uint8_t> bytes(4);
    StoreBE32(bytes.data(), v);
    return bytes;
}

std::vector<Feature> CollectFeatures(const DriveModel& model, const EmulatedMedium* medium)
{
    using K = MediumKind;
    FeatureList f(model, medium);
    const bool present = medium != nullptr;
    const uint16_t current = ConfigurationReply::CurrentProfile(model, medium);

    // 0000h: profile list, one 4-byte descriptor per profile, no duplicates.
    std::vector<uint8_t> profiles;
    std::vector<uint16_t> seen;
    for (MediumKind kind : model.media) {
        uint16_t p = MediumProfile::Get(kind).profile;
        // Several medium kinds can share one profile number, which must be listed only once.
        if (std::find(seen.begin(), seen.end(), p) != seen.end())
            continue;
        seen.push_back(p);
        profiles.insert(profiles.end(), {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                         static_cast<uint8_t>(p == current ? 1 : 0), 0});
    }
    f.Add(0x0000, 0, true, true, profiles);
    std::vector<uint8_t> core = Be32(model.physicalInterface);
    core.insert(core.end(), {0x03, 0, 0, 0});
    f.Add(0x0001, 2, true, true, core);
    f.Add(0x0002, 1, true, true, {0x02, 0, 0, 0});
    f.Add(0x0003, 2, true, true, {0x29, 0, 0, 0});
    // Blocks per readable unit: 1 for CD or an empty drive, 16 for DVD (32 KiB) and 32 for the
    // rest (64 KiB). The same value goes into features 0010h, 0020h and 0025h.
    const uint8_t blocking = !medium ? 1 : medium->IsCd() ? 1 : medium->GetProfile().IsDvd() ? 16 : 32;
    std::vector<uint8_t> readable = Be32(2048);
    readable.insert(readable.end(), {0, blocking, 0x01, 0});
    f.Add(0x0010, 0, false, present, readable);
    f.Add(0x001D, 0, false, f.Family(MediumFamily::Cd));
    f.Add(0x001E, 2, false, f.Family(MediumFamily::Cd),
          {static_cast<uint8_t>(0x82 | (model.cdTextRead ? 1 : 0)), 0, 0, 0});
    // Features guarded by Has are missing altogether from a drive without that ability; the
    // unguarded ones are listed but not current when the medium does not fit.
    if (f.Has(K::DvdRom))
        f.Add(0x001F, 1, false, f.Family(MediumFamily::Dvd),
              {0x01, 0, static_cast<uint8_t>(f.Has(K::DvdRDualLayer) ? 1 : 0), 0});
    if (f.Has(K::DvdPlusRw) || f.Has(K::DvdRam) || f.Has(K::BdRe)) {
        // The field holds the last block address, not the count: 1000 blocks give 999. An empty
        // drive reports 0.
        std::vector<uint8_t> random = Be32(medium ? static_cast<uint32_t>(medium->GetCapacity() - 1) : 0);
        std::vector<uint8_t> size = Be32(2048);
        random.insert(random.end(), size.begin(), size.end());
        random.insert(random.end(), {0, blocking, 0x01, 0});
        // Random writing is current only on a formatted medium. Restricted-overwrite DVD-RW and
        // randomly recorded BD-R are excluded here because they have features of their own, 0026h
        // and 0025h.
        bool writable = medium && medium->GetProfile().recording == Recording::Random && medium->IsFormatted() &&
                        !f.Is({K::DvdRwRestricted, K::BdRRandom});
        f.Add(0x0020, 0, false, writable, random);
    }
    // 0021h: data block types 0, 8-13 on CD; link sizes 7 (CD) or 16 (DVD).
    const bool cd = !medium || medium->IsCd();
    f.Add(0x0021, 1, false, f.Is({K::CdR, K::CdRw, K::DvdR, K::DvdRDualLayer, K::DvdRwSequential}),
          {0x3F, 0x01, static_cast<uint8_t>(model.bufferUnderrunProtection ? 1 : 0), 1,
           static_cast<uint8_t>(cd ? 7 : 16)});
    f.Add(0x0023, 1, false, f.Is({K::DvdPlusRw, K::DvdRwSequential, K::DvdRwRestricted, K::DvdRam, K::BdRe, K::BdR}),
          {0, 0, 0, 0, static_cast<uint8_t>(f.Has(K::BdRRandom) ? 1 : 0), 0, 0, 0});
    f.Add(0x0024, 1, false, f.Is({K::DvdRam, K::BdRe, K::BdRPow}), {0x80, 0, 0, 0});
    std::vector<uint8_t> once = Be32(2048);
    once.insert(once.end(), {0, blocking, 0x01, 0});
    f.Add(0x0025, 0, false, f.Is({K::BdRRandom}), once);
    f.Add(0x0026, 0, false, f.Is({K::DvdRwRestricted}));
    if (f.Has(K::CdRw))
        f.Add(0x0027, 0, false, f.Is({K::CdRw}), {0, 0, 0, 0});
    if (f.Has(K::DvdPlusRw))
        f.Add(0x002A, 1, false, f.Is({K::DvdPlusRw}), {0x01, 0x00, 0, 0});
    if (f.Has(K::DvdPlusR))
        f.Add(0x002B, 0, false, f.Is({K::DvdPlusR}), {0x01, 0, 0, 0});
    f.Add(0x002C, 0, false, f.Is({K::DvdRwRestricted}), {0x0D, 0, 0, 0});
    // 0028h Mount Rainier (MMC-6 5.3.13): DVD+MRW read and write, CD-MRW write.
    if (model.mountRainier)
        f.Add(0x0028, 1, false, present && medium->mountRainier, {0x07, 0, 0, 0});
    const uint8_t buf = model.bufferUnderrunProtection ? 0x40 : 0;
    const uint8_t test = model.testWrite ? 0x04 : 0;
    const bool cdMedium = f.Is({K::CdR, K::CdRw});
    // 002Dh: BUF, R-W raw and pack, test write, CD-RW, R-W sub-code; data types 0, 8-13.
    f.Add(0x002D, 2, false, cdMedium, {static_cast<uint8_t>(buf | 0x18 | test | 0x02 | 0x01), 0, 0x3F, 0x01});
    // 002Eh: BUF, SAO, raw multi-session, raw, test write, CD-RW, R-W; maximum cue sheet length.
    const uint8_t raw = (model.rawBlockTypes & 0x0E) ? 0x18 : 0;
    // With every option on, the first byte is 0x40 | 0x20 | 0x18 | 0x04 | 0x02 | 0x01 = 0x7F. The
    // last three bytes are one big-endian number, 0x001000, a cue sheet limit of 4096 bytes.
    f.Add(0x002E, 1, false, cdMedium,
          {static_cast<uint8_t>(buf | 0x20 | raw | test | 0x02 | (model.cdRwSubcodeInSao ? 0x01 : 0)), 0x00, 0x10,
           0x00});
    f.Add(0x002F, 2, false, f.Is({K::DvdR, K::DvdRDualLayer, K::DvdRwSequential}),
          {static_cast<uint8_t>(buf | (f.Has(K::DvdRDualLayer) ? 0x08 : 0) | test | 0x02), 0, 0, 0});
    if (f.Has(K::DvdRDualLayer))
        f.Add(0x0033, 0, false, f.Is({K::DvdRDualLayer}), {0, 0, 0, 1, 16, 0, 0, 0});
    if (f.Has(K::CdRw))
        f.Add(0x0037, 0, false, f.Is({K::CdRw}), {0, 0x02, 0, 0});
    if (f.Has(K::BdR))
        f.Add(0x0038, 0, false, f.Is({K::BdRPow}), {0, 0, 0, 0});
    if (f.Has(K::DvdPlusRDualLayer))
        f.Add(0x003B, 0, false, f.Is({K::DvdPlusRDualLayer}), {0x01, 0, 0, 0});
    if (f.Has(K::BdRom)) {
        // The vector starts at descriptor byte 4, so index i is descriptor byte i + 4. In the
        // version masks bit n stands for version n: 0x0E is versions 1 to 3.
        std::vector<uint8_t> read(28, 0);
        read[5] = 0x0E;   // descriptor byte 9: BD-RE class 0 versions 1-3
        read[13] = 0x06;  // byte 17: BD-R class 0 versions 1-2
        read[21] = 0x02;  // byte 25: BD-ROM class 0 version 1
        f.Add(0x0040, 1, false, f.Family(MediumFamily::Bd), read);
    }
    if (f.Has(K::BdR) || f.Has(K::BdRe)) {
        std::vector<uint8_t> write(24, 0);
        write[0] = 0x01;  // SVNR
        // The version masks sit at the same indexes as in feature 0040h, but a disc type the model
        // does not support keeps an empty mask.
        write[5] = static_cast<uint8_t>(f.Has(K::BdRe) ? 0x0E : 0);
        write[13] = static_cast<uint8_t>(f.Has(K::BdR) ? 0x06 : 0);
        f.Add(0x0041, 2, false, f.Is({K::BdR, K::BdRPow, K::BdRRandom, K::BdRe}), write);
    }
    f.Add(0x0100, 0, true, true);
    f.Add(0x0101, 0, false, false, {0, 0, 0, 0});
    f.Add(0x0105, 1, true, true, {0, 0, 0, 0});
    f.Add(0x0106, 0, false, f.Family(MediumFamily::Dvd), {0, 0, 0, 1});
    f.Add(0x0107, 4, true, true, {0x1F, 0, 0, 0});
    // The text is sent without a terminator; Add fills it up with zeros, so ten characters take
    // twelve bytes.
    std::vector<uint8_t> serial(model.serial.begin(), model.serial.end());
    f.Add(0x0108, 0, true, true, serial);
    std::vector<uint8_t> date(model.firmwareDate.begin(), model.firmwareDate.end());
    // Fixes the field at 16 bytes: a 14-character date and time gets two zeros, and a longer text
    // is cut.
    date.resize(16, 0);
    f.Add(0x010C, 0, true, true, date);
    if (model.vendorFeatureFF33)
        f.Add(0xFF33, 0, true, true, {0, 0, 0, 0, 0, 0, 0, 0});
    return f.Take();
}

}  // namespace

uint16_t ConfigurationReply::CurrentProfile(const DriveModel& model, const EmulatedMedium* medium)
{
    // Profile 0 means no current profile, and a medium the model does not support is reported the
    // same way as an empty drive.
    if (!medium || !model.Supports(medium->GetKind()))
        return 0;
    return medium->GetProfile().profile;
}

// Request type 2 returns just the starting feature, type 1 the current features from it on, and
// other types all features from it on. If none matches, the reply is the bare header with a length
// of 4.
ReplyBuffer ConfigurationReply::Build(const DriveModel& model, const EmulatedMedium* medium, uint8_t requestType,
                                      uint16_t startingFeature)
{
    ReplyBuffer out(8);
    out.Set16(6, CurrentProfile(model, medium));
    for (const Feature& feature : CollectFeatures(model, medium)) {
        bool wanted = requestType == 2 ? feature.code == startingFeature
                                       : feature.code >= startingFeature && (requestType != 1 || feature.current);
        if (!wanted)
            continue;
        // Taken before the descriptor is written, since each write at or past the end moves the
        // size on.
        size_t at = out.Size();
        out.Set16(at, feature.code);
        // Version from bit 2 up, persistent in bit 1, current in bit 0: version 2 with both flags
        // set gives 0x0B.
        out.Set8(at + 2, static_cast<uint32_t>(feature.version << 2 | (feature.persistent ? 2 : 0) |
                                               (feature.current ? 1 : 0)));
        out.Set8(at + 3, static_cast<uint32_t>(feature.data.size()));
        out.Append(feature.data.data(), feature.data.size());
    }
    // Filled in last, when the size is known. The length does not count its own four bytes: one
    // feature with four data bytes makes 16 bytes in all and a length of 12.
    out.Set32(0, static_cast<uint32_t>(out.Size() - 4));
    return out;
}

}  // namespace Testing
