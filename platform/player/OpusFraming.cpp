#include "OpusFraming.h"

#include <opus/opus.h>

namespace QlnPlayer {

namespace {

// RFC 6716 3.2.1: no frame is longer (R2); 3.2.5: no packet lasts longer
// than 120 ms (R5), in samples at 48 kHz.
constexpr long kLongestFrameBytes = 1275;
constexpr int kMostSamples = 120 * 48;

// A frame length coded at offset at of packet, whose bytes up to end may
// hold it (RFC 6716 3.2.1): one byte below 252, else two, the second
// counting fours. The bytes it takes (its value in *length), 0 where they
// are not there.
int ReadLength(const unsigned char* packet, long at, long end, long* length)
{
    if (at >= end)
        return 0;
    if (packet[at] < 252) {
        *length = packet[at];
        return 1;
    }
    if (end - at < 2)
        return 0;
    *length = 4L * packet[at + 1] + packet[at];
    return 2;
}

// The packet of one stream at packet, within bytes bytes (self-delimited,
// RFC 6716 Appendix B: the length of its last frame, or of each of its
// frames where they are of one length, coded behind its other lengths):
// false where it is not framed as RFC 6716 3.2 has it, else the bytes it
// takes (*taken) and the samples it decodes to (*samples).
bool FrameStream(const unsigned char* packet, long bytes, bool delimited, long* taken, int* samples)
{
    if (bytes < 1)
        return false;
    const int code = packet[0] & 3;
    long at = 1;       // behind what is read of the header
    long end = bytes;  // behind the frames: the padding lies behind them
    int frames = code == 0 ? 1 : 2;
    bool oneLength = code != 2;  // every frame of the same length (code 0: the one frame)
    if (code == 3) {
        // The frame count byte: VBR, padding, and the count (3.2.5).
        if (bytes < 2)
            return false;
        frames = packet[1] & 0x3F;
        oneLength = (packet[1] & 0x80) == 0;
        at = 2;
        if (frames == 0 || frames * opus_packet_get_samples_per_frame(packet, 48000) > kMostSamples)
            return false;
        if ((packet[1] & 0x40) != 0) {
            // Each byte of the padding length adds up to 254 bytes; 255
            // adds 254 and says that another byte follows.
            int value = 255;
            while (value == 255) {
                if (at >= end)
                    return false;
                value = packet[at++];
                end -= value == 255 ? 254 : value;
            }
            if (at > end)
                return false;
        }
    }
    // The coded lengths of all frames but the last (code 2; code 3 VBR).
    long coded = 0;
    for (int i = 0; !oneLength && i < frames - 1; ++i) {
        long length = 0;
        const int read = ReadLength(packet, at, end, &length);
        if (read == 0)
            return false;
        at += read;
        coded += length;
    }
    if (at + coded > end)
        return false;
    if (delimited) {
        long length = 0;
        const int read = ReadLength(packet, at, end, &length);
        if (read == 0)
            return false;
        at += read;
        const long frameBytes = oneLength ? frames * length : coded + length;
        if (at + frameBytes > end)
            return false;
        *taken = at + frameBytes + (bytes - end);
    } else {
        // The last frame (each, where they are of one length) takes what
        // is left.
        const long left = end - at - coded;
        if (oneLength && left % frames != 0)
            return false;
        if ((oneLength ? left / frames : left) > kLongestFrameBytes)
            return false;
        *taken = bytes;
    }
    *samples = frames * opus_packet_get_samples_per_frame(packet, 48000);
    return true;
}

}  // namespace

int OpusPacketSamples(const unsigned char* packet, long bytes, int streams)
{
    int samples = -1;
    for (int stream = 0; stream < streams; ++stream) {
        long taken = 0;
        int streamSamples = 0;
        if (!FrameStream(packet, bytes, stream != streams - 1, &taken, &streamSamples) ||
            (stream != 0 && streamSamples != samples))
            return -1;
        samples = streamSamples;
        packet += taken;
        bytes -= taken;
    }
    return samples;
}

}  // namespace QlnPlayer
