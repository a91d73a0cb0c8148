/*
 * Decodes a track's audio file into PCM while the disc is being written. AudioTrackItem hands out
 * an AudioReader, whose constructor starts the decoder. Read then takes the next PCM, compares the
 * running total with the length recorded when the file was added, and counts left_ down towards
 * zero. The destructor closes the decoder and tells the sink whether left_ reached zero without a
 * failure.
 */
#include "projects/audio/AudioItems.h"

#include <algorithm>
#include <cstring>

#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioAttribs.h"
#include "projects/audio/Mp3Decoder.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

namespace {

constexpr std::uint32_t kSlotBytes = 27 * DrvLib::CdSector::kBytes;  // 63504 bytes, 27 sectors a slot
constexpr int kFileTypeAudio = 0;

}  // namespace

IReader* AudioTrackItem::CreateReader(std::int32_t) { return new AudioReader(track_, sink_, library_); }

std::uint32_t AudioTrackItem::GetSectorCount() { return SizeToBlocks(track_->GetSize(), 0, DrvLib::CdSector::kBytes); }

KString AudioTrackItem::GetName()
{
    const KString& path = track_->GetSourcePath();
    return path.Mid(path.ReverseFind(u'/') + 1);
}

AudioReader::AudioReader(FileSys::File* track, CallBacks* sink, PlayerLibrary& library)
    : track_(track), sink_(sink), decoder_(CreateDecoder(sink, library)), left_(track->GetSize())
{
    // Without the attribute expected_ stays 0, which turns off the length checks in Read.
    if (const auto* attribs = track->GetAttributeAs<AudioAttribs>(FileSys::AttrKeys::AudioAttribs))
        expected_ = attribs->decodedBytes;
    decoder_->SetFile(track->GetSourcePath());
    if (!decoder_->Open(kSlotBytes) || !decoder_->Start()) {
        failed_ = true;
        // A constructor that throws gets no destructor call, so the decoder is stopped and closed
        // here, and OnAudioDecodeDone is not sent.
        decoder_->Stop();
        decoder_->Close();
        throw KException(Result::InvalidFileFormat, "The audio file cannot be decoded: " + track->GetSourcePath());
    }
}

AudioReader::~AudioReader()
{
    // A write broken off early leaves left_ above zero, so it is reported as not whole even when
    // Fail was never called.
    const bool whole = !failed_ && left_ == 0;
    // A track written from a damaged file says so in the log.
    const Mp3Lib::StreamDamage damage = decoder_->GetDamage();
    if (whole && sink_ != nullptr)
        LogAudioFileDamage(sink_->GetLogger(), track_->GetSourcePath(), damage.damagedAtMs >= 0,
                           damage.damagedAtMs / 1000.0, damage.endsAtMs >= 0, damage.endsAtMs / 1000.0);
    decoder_->Stop();
    decoder_->Close();
    if (sink_ != nullptr)
        sink_->OnAudioDecodeDone(track_->GetSourcePath(), whole);
}

void AudioReader::Fail(const char* why)
{
    failed_ = true;
    const KString line = KString(why) + track_->GetSourcePath();
    if (sink_ != nullptr && sink_->GetLogger() != nullptr)
        sink_->GetLogger()->Log(LogLevel::Normal, line);
    throw KException(Result::InvalidFileFormat, line);
}

std::int32_t AudioReader::Read(void* buffer, std::uint32_t byteCount)
{
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(byteCount, left_));
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t filled = Mp3Lib::ReadFully(*decoder_, out, n, &streamEnded_);
    decoded_ += filled;
    if (filled < n) {
        // The rest of the track is the padding behind the file's last
        // sample, but only when the file really ended there.
        if (!decoder_->Finished())
            Fail("Error: the audio file stopped decoding before its end: ");
        // The decoded total must match exactly before silence is added. A file of 1000000 PCM
        // bytes has a node of 426 sectors, 1001952 bytes, so the last 1952 bytes are zeroed here.
        if (expected_ != 0 && decoded_ != expected_)
            Fail("Error: the audio file changed since it was added: ");
        std::memset(out + filled, 0, n - filled);
    } else if (expected_ != 0 && decoded_ > expected_) {
        // A full read past the recorded length means the file now holds more PCM than before, and
        // its samples would run into the padding.
        Fail("Error: the audio file changed since it was added: ");
    }
    left_ -= n;
    if (sink_ != nullptr) {
        const std::uint64_t size = track_->GetSize();
        const float done = size == 0 ? 1.0f : 1.0f - static_cast<float>(left_) / static_cast<float>(size);
        sink_->OnAudioDecoder(done, track_->GetSourcePath(), kFileTypeAudio);
    }
    // The count includes the silence, so the caller sees a full read up to the track's size and 0
    // after it.
    return static_cast<std::int32_t>(n);
}

}  // namespace Projects
