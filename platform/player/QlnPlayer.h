/* The audio player library libQlnPlayer32.so: decodes MP3, WAVE, FLAC, Ogg
 * FLAC, Ogg Vorbis and Ogg Opus files (Opus of every channel mapping family
 * but 3, below) (each as the content behind its ID3v2
 * and APEv2 tags names it, never by its name: MPEG audio in a WAVE file is
 * MP3 in the information block, Ogg FLAC is FLAC, and an Ogg file's first
 * page is found behind up to 64 KiB of junk, as libvorbisfile finds it;
 * where the bytes "fLaC" or "OggS" behind the tags begin no stream, as
 * where a tag's size ends short inside its picture, up to 64 KiB behind the
 * tags are searched for MPEG audio, as libmpg123 searches them, never where
 * they begin one that its decoder refuses; no decoder
 * writes to standard error) to CD-DA PCM (44100 Hz, 16-bit little-endian,
 * two channels interleaved) and either hands the PCM
 * to a callback or plays it on the sound output (ALSA's "default" device,
 * or a silent sink that keeps real time where there is none).
 *
 * The library the SDK loads under the name "QlnPlayer32.dll"; on Linux it is
 * the file libQlnPlayer32.so in <libdir>/quillon/ (beside libQlnSDK32c.so
 * in the build tree). It exports these C functions only. Plain C.
 *
 * A play runs on a thread of its own. Its callback gets, in this order:
 *   (context, 1, 0, 0)          the decode has started;
 *   (context, 0, data, bytes)   PCM, any number of times, in chunks of any
 *                               size; data is valid during the call only;
 *   (context, 1, 1, 0)          every sample has been delivered (finished);
 * or (context, 1, 2, 0) (stopped) in place of the finish: when the file
 * cannot be decoded (then without the start), when the decoder fails midway,
 * and when StopPlayMp3 ends the play early. Nothing comes after that. The
 * callback may block for as long as it likes; its answer is not used.
 *
 * Of a damaged file (QLN_MP3_DAMAGED, QLN_MP3_ENDS_EARLY below) a play
 * also says, at most once each, between the start and the end:
 *   (context, 1, 3, ms)         the PCM from ms milliseconds on follows a
 *                               stretch of the file that could not be
 *                               decoded (as soon as the decoder knows);
 *   (context, 1, 4, ms)         what decodes ends at ms milliseconds, before
 *                               the file's data does (right after the start).
 */
#ifndef QLN_PLAYER_H
#define QLN_PLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLN_PLAYER_EXPORT __attribute__((visibility("default")))

/* type 0: kind is the address of the data, value its byte count.
 * type 1: kind 0 started, 1 finished, 2 stopped, value 0; kind 3 damaged,
 * 4 ends early, value in milliseconds. */
typedef int (*QlnPlayCallback)(void* context, int type, uintptr_t kind, int value);

enum {
    QLN_PLAY_DATA = 0,
    QLN_PLAY_STATE = 1,
    QLN_PLAY_STARTED = 0,
    QLN_PLAY_FINISHED = 1,
    QLN_PLAY_STOPPED = 2,
    QLN_PLAY_DAMAGED = 3,
    QLN_PLAY_ENDS_EARLY = 4
};

/* Starts decoding path (UTF-8). flag 0: the PCM goes to callback; flag 1:
 * it is played on the sound output and callback may be null. Non-zero once
 * the play's thread runs, with its handle (from 1) in *handle; 0 when the
 * file cannot be opened for reading or the arguments are unusable. */
QLN_PLAYER_EXPORT int PlayMp3(const char* path, void* context, int* handle, QlnPlayCallback callback, int flag);
/* Ends a play: asks it to stop and waits for its thread, also while its
 * callback blocks (the thread leaves as soon as the callback returns). On
 * the play's own thread (from its callback) it only asks. Non-zero for a
 * known handle. */
QLN_PLAYER_EXPORT int StopPlayMp3(int handle);
/* Forgets a handle (stopping the play first when needed). */
QLN_PLAYER_EXPORT int FreePlayHandle(int handle);
/* Waits at most milliseconds (negative: without a bound) for the play to
 * end: 1 ended, 0 still running, -1 unknown handle. */
QLN_PLAYER_EXPORT int WaitPlayMp3(int handle, int milliseconds);
/* Milliseconds of PCM the play has delivered or played; -1 unknown handle. */
QLN_PLAYER_EXPORT int GetPlayerTime(int handle);
/* Fills the QLN_MP3_INFO_SIZE bytes of info (layout below) for path.
 * Non-zero on success. 0 when the file cannot be decoded (or cannot be
 * opened); then info holds zeros but for QLN_MP3_INFO_REFUSAL, which names
 * the stream the file's content names where its decoder refused it. The play time is exact: the PCM a play delivers is
 * exactly frames x 4 bytes. A file's length is found once: asked again for
 * the same file (path, device, inode, size, modification and change times),
 * the library answers from what it found, without reading the file, and a
 * play of it starts without measuring it again. Measuring reads the file once (the holes of a sparse
 * file not at all). A length that the file's header claims is checked
 * against what decodes: where they differ, the play time is what decodes
 * (QLN_MP3_OTHER_LENGTH_CLAIMED). Bytes behind the audio (the zeros of a
 * download cut short, junk) are read by the first measuring only, and
 * neither by later ones nor by a play. */
QLN_PLAYER_EXPORT int GetMp3Info(const char* path, void* info);
/* As GetMp3Info, but the measuring stops soon (within a read of 256 KiB)
 * once stop(context), called on the calling thread between reads, answers
 * non-zero: then 0, and nothing is kept of the file. stop may be null. */
QLN_PLAYER_EXPORT int GetMp3InfoUntil(const char* path, void* info, int (*stop)(void* context), void* context);

/* The information block, little-endian. */
#define QLN_MP3_INFO_SIZE 1288
#define QLN_MP3_INFO_SOURCE_RATE 0     /* uint32: sample rate of the file */
#define QLN_MP3_INFO_SOURCE_CHANNELS 4 /* uint32: channels of the file */
#define QLN_MP3_INFO_FORMAT 8          /* uint32: 1 MP3, 2 WAVE, 3 FLAC, 4 Ogg Vorbis, 5 another format */
#define QLN_MP3_INFO_WHOLE_SECONDS 12  /* uint32: play time in whole seconds (rounded down) */
#define QLN_MP3_INFO_SECONDS 16        /* double: play time in seconds */
#define QLN_MP3_INFO_FRAMES 24         /* uint64: PCM frames of 44100 Hz */
#define QLN_MP3_INFO_DAMAGE                                                                                          \
    32 /* uint32: QLN_MP3_DAMAGED, QLN_MP3_ENDS_EARLY, QLN_MP3_OTHER_LENGTH_CLAIMED, QLN_MP3_FORMAT_CHANGES; 0 for a \
          whole file */
#define QLN_MP3_INFO_DAMAGED_AT 40 /* double: seconds of PCM before the first damage (with QLN_MP3_DAMAGED) */
#define QLN_MP3_INFO_CLAIMED_SECONDS \
    48                               /* double: the play time the header claims (with QLN_MP3_OTHER_LENGTH_CLAIMED) */
#define QLN_MP3_INFO_CHANGED_RATE 56 /* uint32: the rate the stream changes to (with QLN_MP3_FORMAT_CHANGES) */
#define QLN_MP3_INFO_CHANGED_CHANNELS 60 /* uint32: the channels it changes to (with QLN_MP3_FORMAT_CHANGES) */
#define QLN_MP3_INFO_CHANGED_FORMAT                                                                          \
    64 /* uint32: with QLN_MP3_FORMAT_CHANGES, the format it changes to where that is another (3 FLAC, 4 Ogg \
          Vorbis, 5 another codec, whose rate and channels are 0), else 0 */
#define QLN_MP3_INFO_REFUSAL                                                                                  \
    68 /* char[QLN_MP3_INFO_REFUSAL_BYTES]: when GetMp3Info answers 0 for a file whose content names a stream \
          its decoder refused, what that is, in UTF-8 words for a log, NUL-terminated ("Ogg Opus of channel   \
          mapping family 3 (ambisonics through a demixing matrix), which the player does not decode"); else   \
          empty */
#define QLN_MP3_INFO_REFUSAL_BYTES 256

/* Of Ogg Opus (format 5) the rate is 48000: every link of a chain decodes
 * at that rate, whatever its channel count, and the channels are its first
 * link's header's count. By its channel mapping family (RFC 7845 5.1.1,
 * RFC 8486):
 *   0, 1      decoded by libopusfile; mono on both channels, of more the
 *             front left and right by Vorbis's order (family 1);
 *   255       (ffmpeg's of more than 8 channels; no defined order), and the
 *             reserved families 4-254 (read as 255): decoded by libopus's
 *             multistream decoder with the header's streams and mapping
 *             table, as ffmpeg decodes them: its first two channels;
 *   2         ambisonics, decoded alike: the omnidirectional channel W
 *             (the first) on both channels, as a mono file;
 *   3         ambisonics through a demixing matrix: refused (GetMp3Info 0,
 *             QLN_MP3_INFO_REFUSAL "Ogg Opus of channel mapping family 3
 *             ..."; a play stops without starting), as is a header whose
 *             counts or table do not add up ("Ogg Opus whose identification
 *             header is broken").
 * Of families 2 and 255 the pre-skip and the output gain apply, the end is
 * trimmed as the last page's granule position says, and the packets of a
 * page lost are left out (QLN_MP3_DAMAGED), without libopusfile's 80 ms; a
 * chain whose first link is of those families plays its links, each with
 * its own header, up to a link of another codec (QLN_MP3_FORMAT_CHANGES
 * where it is Ogg Vorbis or FLAC) or a header the decoder does not take
 * (QLN_MP3_ENDS_EARLY).
 * A packet whose framing does not fit the streams its header names (RFC
 * 6716 3.2 and Appendix B: a self-delimited length or a TOC byte that
 * lies), which the decoder refuses, is damage that every call tells where
 * it is (QLN_MP3_DAMAGED): the timing checks each packet's framing without
 * decoding it. Of families 2 and 255 it is left out, as ffmpeg leaves it
 * out; of 0 and 1 it is silence of its length. A file none of whose
 * packets decodes (a header that names more streams than its packets
 * hold) is refused: QLN_MP3_INFO_REFUSAL "Ogg Opus of channel mapping
 * family 255, 4 channels, of which nothing decodes: its packets do not fit
 * the 255 streams its identification header names". Of families 0 and 1,
 * a stream libopusfile refuses to open is refused as opusdec refuses it:
 * where the packets that end on its first audio page play longer than the
 * page's granule position, QLN_MP3_INFO_REFUSAL "Ogg Opus of channel
 * mapping family 0, 2 channels, which libopusfile refuses: the packets
 * that end on its first audio page play longer than the page's granule
 * position".
 * A packet whose TOC gives it no length (RFC 6716 3.1: more than 120 ms)
 * is left out, as libopusfile and ffmpeg leave it out, and is damage that
 * every call tells (QLN_MP3_DAMAGED), of every family.
 * The comment header is skipped whatever its size (a cover picture of many
 * megabytes), without being held in memory, in the one read of the file
 * that measuring it takes.
 * A file whose content names a stream (an Ogg page whose first packet is an
 * Opus, Vorbis or FLAC header; "fLaC" before a STREAMINFO block) is never
 * searched for MPEG audio: where its decoder refuses it, GetMp3Info answers
 * 0 and QLN_MP3_INFO_REFUSAL says what it is.
 *
 * The damage a file's decoding meets. QLN_MP3_DAMAGED: part of the file
 * could not be decoded and the decoding went on behind it (MPEG audio, Ogg
 * Vorbis and Ogg Opus leave what was lost out, as their reference decoders
 * do, libopusfile 80 ms more behind a lost page, and Ogg Opus of families
 * 2 and 255 a packet that does not decode; FLAC puts silence of its length
 * in its place, also of the pages lost of Ogg FLAC, and Ogg Opus of
 * families 0 and 1 of a packet that does not decode).
 * QLN_MP3_ENDS_EARLY: what decodes ends before the file's data (a file cut
 * short, or with a broken end, or junk behind its audio, or an Ogg Opus
 * chain with a link whose headers or timing are broken): the play time is
 * up to where the decoding stops. QLN_MP3_OTHER_LENGTH_CLAIMED: a header of
 * the file (an MPEG audio Xing/Info frame count, a FLAC STREAMINFO total, an
 * Ogg end position) claims another length than its frames decode to (a file
 * cut, joined or written with a lying header): the play time is the frames',
 * the header's is at QLN_MP3_INFO_CLAIMED_SECONDS. QLN_MP3_FORMAT_CHANGES
 * (with QLN_MP3_ENDS_EARLY): the decoding ends where the stream goes on in
 * another rate or channel count, or in another codec, which one decode
 * cannot deliver (a chained Ogg Vorbis or Ogg FLAC file whose next link
 * differs, or is of the other codec, or a chained Ogg Opus file whose next
 * link is Ogg Vorbis or Ogg FLAC: the links before it play); the rate
 * and channels that follow are at QLN_MP3_INFO_CHANGED_RATE and
 * QLN_MP3_INFO_CHANGED_CHANNELS, another codec at
 * QLN_MP3_INFO_CHANGED_FORMAT. */
#define QLN_MP3_DAMAGED 1u
#define QLN_MP3_ENDS_EARLY 2u
#define QLN_MP3_OTHER_LENGTH_CLAIMED 4u
#define QLN_MP3_FORMAT_CHANGES 8u

#ifdef __cplusplus
}
#endif

#endif /* QLN_PLAYER_H */
