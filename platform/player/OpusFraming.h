// OpusFraming: whether an Opus packet is framed as a decoder takes it (RFC
// 6716 3.2), read from its bytes without decoding them, so that the timing
// of a file agrees with what its decoding delivers.
#pragma once

namespace QlnPlayer {

// The samples at 48 kHz that a packet of streams Opus streams decodes to,
// where it is framed as libopus's multistream decoder takes it: the packet
// of each stream but the last self-delimited (RFC 7845 5.1.1, RFC 6716
// Appendix B), the last's taking the bytes left; each with a frame count,
// frame lengths and padding that fit within its bytes (RFC 6716 3.2.1-3.2.5,
// requirements R1-R7: at least one byte, no frame longer than 1275 bytes,
// two frames of the same length of code 1, a coded length within the
// packet, one frame or more of at most 120 ms of code 3, its padding and
// lengths within the packet and its frames of the same length where they
// must be); every stream of the same duration. -1 where it is not so
// framed: then the decoder refuses the packet, and nothing of it decodes.
// A packet of one stream is an Opus packet as RFC 6716 frames it.
int OpusPacketSamples(const unsigned char* packet, long bytes, int streams);

}  // namespace QlnPlayer
