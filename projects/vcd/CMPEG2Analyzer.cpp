/*
 * Turns the bytes of an MPEG file into stream figures, entry points and per-pack marks by pulling
 * data through two layers. ScanVideo asks for start codes and bits; these draw on VideoByte, which
 * in a program stream calls NextVideoPayload whenever the current packet is used up. Entry points
 * and pack marks therefore arise as a side effect of the video parser reading on. Analyse sets the
 * state up, picks the layer from the first start code, runs the scan and derives rates and play
 * time from the counters at the end.
 */
#include "projects/vcd/CMPEG2Analyzer.h"

#include <algorithm>

#include "foundation/KLogger.h"
#include "projects/vcd/VCDAttributes.h"

namespace {

// Start code values (ISO/IEC 11172-1 2.4.4, 13818-1 2.5.3, 13818-2 6.2).
constexpr int kPictureStart = 0x00;
constexpr int kSequenceHeader = 0xB3;
constexpr int kExtensionStart = 0xB5;
constexpr int kPackStart = 0xBA;
constexpr int kSystemHeader = 0xBB;
constexpr int kPaddingStream = 0xBE;
constexpr int kAudioStream0 = 0xC0;
constexpr int kAudioStream1 = 0xC1;
constexpr int kVideoStream0 = 0xE0;
// Codes from this value up belong to the system layer; the lower ones occur inside video data and
// are passed over by the system search.
constexpr int kFirstSystemCode = 0xB9;

// Extension identifiers (ISO/IEC 13818-2 Table 6-2).
constexpr std::uint32_t kSequenceExtension = 1;
constexpr std::uint32_t kPictureCodingExtension = 8;
constexpr std::uint32_t kFramePicture = 3;

// Padding lengths that mark the two system-header packs of a Video CD
// stream: the video one and the audio one.
constexpr std::uint32_t kVideoPaddingLength = 2291;
constexpr std::uint32_t kAudioPaddingLength = 2271;

// Half a second of presentation time (90 kHz).
constexpr std::uint64_t kEntryPointSpacing = 45000;
// Entry points lie within the 90 minutes a CD time can name.
constexpr std::uint32_t kMaxEntryPack = 90 * kFramesPerMinute - 1;

// Joins a 33-bit time stamp from fields of 3, 15 and 15 bits, dropping the marker bit at the end
// of each. The bytes 21 00 05 BF 21 (hex) give middle 2 and low 24464, so 2 * 32768 + 24464 =
// 90000, one second.
std::uint64_t TimeStampOf(const std::uint8_t* b)
{
    const auto high = static_cast<std::uint64_t>((b[0] >> 1) & 0x07);
    const auto middle = static_cast<std::uint64_t>((b[1] << 7) | (b[2] >> 1));
    const auto low = static_cast<std::uint64_t>((b[3] << 7) | (b[4] >> 1));
    return (high << 30) | (middle << 15) | low;
}

}  // namespace

double MpegFrameRate(std::uint32_t code)
{
    switch (code) {
    case 1:
        return 24000.0 / 1001.0;
    case 2:
        return 24.0;
    case 3:
        return 25.0;
    case 4:
        return 30000.0 / 1001.0;
    case 5:
        return 30.0;
    case 6:
        return 50.0;
    case 7:
        return 60000.0 / 1001.0;
    case 8:
        return 60.0;
    default:
        return 0.0;
    }
}

int CMPEG2Analyzer::Analyse(const KString& path, MpegStreamInfo& info, const std::atomic<bool>* stop,
                            IAnalyzerCallback* callback, std::vector<MSF>* entryPoints, Projects::VCDAVFlags* avFlags)
{
    if (stop != nullptr && stop->load())
        return kStopped;
    auto file = std::make_unique<KFile>();
    if (!file->OpenRegular(path))
        return kCannotOpen;
    return Analyse(std::move(file), info, stop, callback, entryPoints, avFlags);
}

int CMPEG2Analyzer::Analyse(std::unique_ptr<KFile> file, MpegStreamInfo& info, const std::atomic<bool>* stop,
                            IAnalyzerCallback* callback, std::vector<MSF>* entryPoints, Projects::VCDAVFlags* avFlags)
{
    // Set ahead of the first test because Stopped and OnBlockRead work through these members.
    stop_ = stop;
    callback_ = callback;
    if (Stopped())
        return kStopped;
    if (!file)
        return kCannotOpen;
    entryPoints_ = entryPoints;
    if (entryPoints_ != nullptr)
        entryPoints_->clear();
    avFlags_ = avFlags;
    // Clears what an earlier scan left, so one analyzer can scan several times; the pointers set
    // above are not touched by it.
    Reset();
    OpenStream(std::move(file));

    // A program stream begins with a pack; anything else is read as video.
    std::uint32_t window = 0xFFFFFFFF;
    int b;
    while ((b = ReadByte()) >= 0) {
        window = (window << 8) | static_cast<std::uint32_t>(b);
        if ((window & 0xFFFFFF00u) == 0x00000100u) {
            const int code = static_cast<int>(window & 0xFF);
            // The code is already consumed, so it is left pending for the parser of its own layer;
            // otherwise the first pack or the first video header would be lost.
            programStream_ = code == kPackStart;
            (programStream_ ? pendingSystemCode_ : pendingVideoCode_) = code;
            break;
        }
    }
    // Without any output to fill, the first sequence header is enough and the rest of the file
    // stays unread.
    ScanVideo(entryPoints_ == nullptr && avFlags_ == nullptr);
    KLog("Total packs in file: %u", packCount_);

    // The field counts units of 400 bits per second: 2875 gives 1150000.
    info_.bitRate = bitRateValue_ * 400;
    info_.frameRate = MpegFrameRate(frameRateCode_);
    info_.longestBRun = std::max(info_.longestBRun, currentBRun_);
    info_.packs = packCount_;
    const std::uint64_t pictures = std::uint64_t{info_.iPictures} + info_.bPictures + info_.pPictures;
    // Fractions are cut off: 4510 pictures at 25 per second are 180.4, reported as 3 minutes 0
    // seconds. A rate of 0 gives a time of 0 instead of a division by zero.
    const auto seconds = info_.frameRate > 0.0 ? static_cast<std::uint64_t>(pictures / info_.frameRate) : 0;
    info_.hours = static_cast<std::uint32_t>(seconds / 3600);
    info_.minutes = static_cast<std::uint32_t>((seconds % 3600) / 60);
    info_.seconds = static_cast<std::uint32_t>(seconds % 60);
    info = info_;
    CloseStream();
    return kScanned;
}

void CMPEG2Analyzer::OnBlockRead(std::uint32_t blocksRead, std::uint32_t totalBlocks)
{
    if (callback_ != nullptr)
        callback_->OnProgress(blocksRead, totalBlocks);
}

void CMPEG2Analyzer::Reset()
{
    programStream_ = false;
    pendingSystemCode_ = -1;
    pendingVideoCode_ = -1;
    videoLeft_ = 0;
    packCount_ = 0;
    systemHeaderInPack_ = false;
    firstPtsSeen_ = false;
    firstPts_ = 0;
    lastEntry_ = 0;
    bits_ = 0;
    bitCount_ = 0;
    sequenceSeen_ = false;
    frameRateCode_ = 0;
    bitRateValue_ = 0;
    lastPictureType_ = 0;
    secondFieldPending_ = false;
    currentBRun_ = 0;
    info_ = MpegStreamInfo();
}

// ---------------------------------------------------------------------------
// Program stream

int CMPEG2Analyzer::NextSystemStartCode()
{
    if (pendingSystemCode_ >= 0) {
        const int code = pendingSystemCode_;
        pendingSystemCode_ = -1;
        return code;
    }
    // A start code inside the system layer that is no system code is
    // damage: the search goes on past it.
    std::uint32_t window = 0xFFFFFFFF;
    int b;
    while ((b = ReadByte()) >= 0) {
        window = (window << 8) | static_cast<std::uint32_t>(b);
        if ((window & 0xFFFFFF00u) == 0x00000100u && static_cast<int>(window & 0xFF) >= kFirstSystemCode)
            return static_cast<int>(window & 0xFF);
    }
    return -1;
}

std::uint32_t CMPEG2Analyzer::ReadLength()
{
    const int high = ReadByte();
    const int low = ReadByte();
    // A length cut off by the end of the file counts as 0, so the callers skip nothing and meet
    // the end at their next read.
    if (high < 0 || low < 0)
        return 0;
    return static_cast<std::uint32_t>((high << 8) | low);
}

void CMPEG2Analyzer::SkipPackHeader()
{
    const int first = ReadByte();
    if (first < 0)
        return;
    // The top two bits tell the syntaxes apart: 01 is MPEG-2. There, 1 + 8 + 1 bytes are read, and
    // the low three bits of the last one give 0 to 7 stuffing bytes.
    if ((first & 0xC0) == 0x40) {
        // ISO/IEC 13818-1 2.5.3.3: SCR, mux rate, then stuffing.
        Skip(8);
        const int last = ReadByte();
        if (last >= 0)
            Skip(static_cast<std::uint32_t>(last & 0x07));
    } else {
        // ISO/IEC 11172-1 2.4.3.2: SCR and mux rate, eight bytes in all.
        Skip(7);
    }
}

void CMPEG2Analyzer::MarkPack(bool video)
{
    // packCount_ has already been raised for the current pack, hence the index one lower; packets
    // ahead of the first pack header have no pack to mark.
    if (avFlags_ != nullptr && packCount_ > 0)
        avFlags_->Set(packCount_ - 1, video);
}

// Measures time from the first stamp seen, which itself makes no entry point. With a first stamp
// of 90000, a stamp of 130000 is 40000 on and ignored, 136000 is 46000 on and taken, and the next
// must be at least 91000 on. Stamps earlier than the first are ignored, which also keeps the
// unsigned subtraction from wrapping.
void CMPEG2Analyzer::TakePresentationTime(std::uint64_t pts)
{
    if (!firstPtsSeen_) {
        firstPtsSeen_ = true;
        firstPts_ = pts;
    }
    if (entryPoints_ == nullptr || pts < firstPts_)
        return;
    const std::uint64_t since = pts - firstPts_;
    if (since < lastEntry_ + kEntryPointSpacing)
        return;
    lastEntry_ = since;
    // The pack that holds the packet, counted from the file's first pack.
    const std::uint32_t pack = packCount_ > 0 ? packCount_ - 1 : 0;
    if (pack > kMaxEntryPack)
        return;
    MSF at;
    FramesToMSFParts(static_cast<std::int32_t>(pack), at.minute, at.second, at.frame, 0);
    entryPoints_->push_back(at);
}

// Consumes the header and returns how many of the packet's bytes are video; 0 also stands for a
// header that is cut short. The count in used never passes length, so a damaged header cannot run
// into the next packet and the final subtraction cannot wrap.
std::uint32_t CMPEG2Analyzer::ReadVideoPacketHeader(std::uint32_t length)
{
    std::uint8_t stamp[5];
    std::uint32_t used = 0;
    auto next = [&]() -> int {
        if (used >= length)
            return -1;
        ++used;
        return ReadByte();
    };
    // Takes the first byte from the caller because in the MPEG-1 syntax it has already been read
    // to find out which fields follow.
    auto readStamp = [&](int firstByte) {
        stamp[0] = static_cast<std::uint8_t>(firstByte);
        for (int i = 1; i < 5; ++i) {
            const int b = next();
            if (b < 0)
                return false;
            stamp[i] = static_cast<std::uint8_t>(b);
        }
        return true;
    };

    int b = next();
    if (b < 0)
        return 0;
    if ((b & 0xC0) == 0x80) {
        // ISO/IEC 13818-1 2.4.3.7: flags, header data length, then the fields.
        const int flags = next();
        const int headerLength = next();
        if (flags < 0 || headerLength < 0)
            return 0;
        std::uint32_t fieldsUsed = 0;
        if ((flags & 0x80) != 0 && headerLength >= 5) {
            const int firstByte = next();
            if (firstByte < 0 || !readStamp(firstByte))
                return 0;
            fieldsUsed = 5;
            TakePresentationTime(TimeStampOf(stamp));
        }
        // Passes over the rest of the header, such as a decoding time. With length 2000, header
        // length 10 and a presentation time, 3 + 5 bytes are used, 5 more are skipped and 1987
        // remain as payload.
        const std::uint32_t rest =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(headerLength) - fieldsUsed, length - used);
        Skip(rest);
        used += rest;
        return length - used;
    }
    // ISO/IEC 11172-1 2.4.3.3: stuffing, STD buffer, time stamps.
    for (int stuffing = 0; b == 0xFF && stuffing < 16; ++stuffing)
        b = next();
    // Bits 01 mark the two-byte buffer field; its second byte is dropped and b moves on to the
    // byte that selects the time stamps.
    if (b >= 0 && (b & 0xC0) == 0x40) {
        next();
        b = next();
    }
    // A leading 2 means a presentation time alone, 3 a decoding time behind it. With length 2000,
    // a buffer field and one stamp use 7 bytes and leave 1993; a decoding time takes 5 more. Any
    // other byte counts as a header byte without stamps.
    if (b >= 0 && ((b & 0xF0) == 0x20 || (b & 0xF0) == 0x30)) {
        const bool withDecodingTime = (b & 0xF0) == 0x30;
        if (!readStamp(b))
            return 0;
        TakePresentationTime(TimeStampOf(stamp));
        if (withDecodingTime) {
            const std::uint32_t rest = std::min<std::uint32_t>(5, length - used);
            Skip(rest);
            used += rest;
        }
    }
    if (b < 0)
        return 0;
    return length - used;
}

bool CMPEG2Analyzer::NextVideoPayload()
{
    while (!Stopped()) {
        const int code = NextSystemStartCode();
        if (code < 0)
            return false;
        switch (code) {
        case kPackStart:
            ++packCount_;
            // The padding rule holds within a single pack, so the sign of a system header must not
            // carry over into the next one.
            systemHeaderInPack_ = false;
            SkipPackHeader();
            break;
        case kFirstSystemCode:  // end of the program stream: more may follow
            break;
        case kSystemHeader:
            systemHeaderInPack_ = true;
            Skip(ReadLength());
            break;
        case kPaddingStream: {
            const std::uint32_t length = ReadLength();
            if (systemHeaderInPack_ && length == kVideoPaddingLength)
                MarkPack(true);
            else if (systemHeaderInPack_ && length == kAudioPaddingLength)
                MarkPack(false);
            Skip(length);
            break;
        }
        case kAudioStream0:
        case kAudioStream1:
            MarkPack(false);
            Skip(ReadLength());
            break;
        case kVideoStream0: {
            MarkPack(true);
            const std::uint32_t payload = ReadVideoPacketHeader(ReadLength());
            // A packet without payload is passed over, so true is returned only with videoLeft_
            // above zero; VideoByte relies on this when it counts down.
            if (payload > 0) {
                videoLeft_ = payload;
                return true;
            }
            break;
        }
        default:
            // Every other packet is skipped whole, its header included.
            Skip(ReadLength());
            break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Video elementary stream

int CMPEG2Analyzer::VideoByte()
{
    if (!programStream_)
        return ReadByte();
    // The payloads of successive packets are joined here, so the video parser never sees a packet
    // border. A stop request looks like the end of the stream to it.
    if (videoLeft_ == 0 && !NextVideoPayload())
        return -1;
    --videoLeft_;
    return ReadByte();
}

// Adds whole bytes at the low end until n bits are there, then hands out the oldest. Asked for 12
// bits with none held, it reads two bytes and keeps 4 bits. Fewer than 8 bits are ever left over,
// so even n = 32 needs under 40 of the 64 bits.
std::uint32_t CMPEG2Analyzer::GetBits(int n)
{
    while (bitCount_ < n) {
        const int b = VideoByte();
        bits_ = (bits_ << 8) | static_cast<std::uint32_t>(b < 0 ? 0 : b);
        bitCount_ += 8;
    }
    bitCount_ -= n;
    return static_cast<std::uint32_t>((bits_ >> bitCount_) & ((std::uint64_t{1} << n) - 1));
}

int CMPEG2Analyzer::NextVideoStartCode()
{
    // Start codes are byte aligned: what is left of a byte is dropped.
    bitCount_ = 0;
    if (pendingVideoCode_ >= 0) {
        const int code = pendingVideoCode_;
        pendingVideoCode_ = -1;
        return code;
    }
    std::uint32_t window = 0xFFFFFFFF;
    int b;
    while ((b = VideoByte()) >= 0) {
        window = (window << 8) | static_cast<std::uint32_t>(b);
        if ((window & 0xFFFFFF00u) == 0x00000100u)
            return static_cast<int>(window & 0xFF);
    }
    return -1;
}

void CMPEG2Analyzer::ScanVideo(bool toFirstSequenceHeader)
{
    while (!Stopped()) {
        const int code = NextVideoStartCode();
        if (code < 0)
            break;
        if (code == kPictureStart) {
            ParsePictureHeader();
        } else if (code == kSequenceHeader && !sequenceSeen_) {
            ParseSequenceHeader();
            sequenceSeen_ = true;
            if (toFirstSequenceHeader)
                return;
        } else if (code == kExtensionStart) {
            ParseExtension();
        }
    }
}

// The fields must be read in exactly this order, as each call continues where the last one
// stopped. The bytes 16 00 F0 (hex) give a width of 352 and a height of 240.
void CMPEG2Analyzer::ParseSequenceHeader()
{
    // ISO/IEC 11172-2 2.4.2.3, 13818-2 6.2.2.1.
    info_.horizontalSize = GetBits(12);
    info_.verticalSize = GetBits(12);
    info_.aspectRatio = static_cast<std::uint8_t>(GetBits(4));
    frameRateCode_ = GetBits(4);
    bitRateValue_ = GetBits(18);
    GetBits(1);  // marker
    // All ten bits are consumed but only the low eight are kept: 46 stays 46, while 300 would
    // become 44.
    info_.vbvBufferSize = static_cast<std::uint8_t>(GetBits(10) & 0xFF);
}

void CMPEG2Analyzer::ParsePictureHeader()
{
    GetBits(10);  // temporal reference
    const int type = static_cast<int>(GetBits(3));
    lastPictureType_ = type;
    switch (type) {
    case 1:
        ++info_.iPictures;
        info_.longestBRun = std::max(info_.longestBRun, currentBRun_);
        currentBRun_ = 0;
        break;
    case 2:
        ++info_.pPictures;
        info_.longestBRun = std::max(info_.longestBRun, currentBRun_);
        currentBRun_ = 0;
        break;
    case 3:
        ++info_.bPictures;
        ++currentBRun_;
        break;
    default:
        // Types outside 1 to 3 are not counted, and the zero makes ParseExtension leave the
        // counters alone for them.
        lastPictureType_ = 0;
        break;
    }
}

void CMPEG2Analyzer::ParseExtension()
{
    const std::uint32_t id = GetBits(4);
    if (id == kSequenceExtension) {
        info_.mpeg2 = true;
        return;
    }
    // Works on the picture whose header was read last; zero means that it was not counted or that
    // its second field is already settled.
    if (id != kPictureCodingExtension || lastPictureType_ == 0)
        return;
    // ISO/IEC 13818-2 6.2.3.1: f codes, intra DC precision, picture structure.
    GetBits(16);
    GetBits(2);
    const std::uint32_t structure = GetBits(2);
    if (structure == kFramePicture || structure == 0) {
        // A whole frame breaks up any open pair, so a lone field before it stays counted as one
        // frame.
        secondFieldPending_ = false;
        return;
    }
    // The two fields of a frame are coded as two pictures: the second one
    // adds no frame.
    if (!secondFieldPending_) {
        secondFieldPending_ = true;
        return;
    }
    secondFieldPending_ = false;
    switch (lastPictureType_) {
    case 1:
        --info_.iPictures;
        break;
    case 2:
        --info_.pPictures;
        break;
    case 3:
        --info_.bPictures;
        if (currentBRun_ > 0)
            --currentBRun_;
        break;
    default:
        break;
    }
    // A further coding extension behind the same picture header must not take the picture back
    // twice.
    lastPictureType_ = 0;
}
