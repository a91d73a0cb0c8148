// StreamEncoder: turns the PCM of a ByteQueue into an encoded file: MP3
// through libmp3lame (with its LAME information frame, so that decoders
// drop the encoder's delay and padding) or Ogg Vorbis through libvorbisenc.
// Every write is checked.
#pragma once

#include <cstdio>
#include <memory>

#include "ByteQueue.h"
#include "QlnEncLib.h"

namespace QlnEncoder {

class StreamEncoder {
public:
    virtual ~StreamEncoder() = default;
    // Encodes the queue's PCM until its end into file (open for writing at
    // its start): WBX_OK, WBX_ENCODER_FAILED or WBX_WRITE_FAILED.
    virtual int Encode(ByteQueue& queue, std::FILE* file) = 0;
};

// The encoder of the format with the settings; null for a format that is
// not encoded here or settings out of range.
std::unique_ptr<StreamEncoder> MakeStreamEncoder(int format, const WbxEncoderSettings& settings);

}  // namespace QlnEncoder
