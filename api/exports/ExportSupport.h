// The shape every exported function shares: hold the session for the run
// (Result::NotAllowed when there is none), check the pointers it needs
// (Result::BadParameter), copy texts into KString, call one session operation
// and return its result. Nothing thrown below crosses to the host: anything
// the session does not translate gives Result::UnknownError.
#pragma once

#include <cstdint>

#include "api/include/QlnSDK.h"
#include "api/session/Quillon.h"
#include "api/session/SessionPointer.h"
#include "foundation/KString.h"
#include "foundation/ResultCode.h"

namespace NewSDK::Exports {

// Runs body(session) with the session held (DeInitialize waits until it
// returns); Result::NotAllowed without a session, in a forked copy before
// anything else (SessionHold asks InForkedCopy first): an export that does
// anything before this asks InForkedCopy itself.
template <typename Body>
int WithSession(Body&& body)
{
    const SessionHold hold;
    if (hold.Get() == nullptr)
        return Result::NotAllowed;
    try {
        return body(*hold.Get());
    } catch (...) {
        return Result::UnknownError;
    }
}

// A text argument; a null pointer is the empty text.
inline KString TextArgument(const char* text) { return KString(text != nullptr ? text : ""); }

// A flag argument: only its low byte counts.
inline bool FlagArgument(int flag) { return (flag & 0xFF) != 0; }

// The host's buffer and length for a text of n bytes: when n is below the
// buffer's size (*length) the text and its terminator are copied
// (Result::BadParameter (2) for a null buffer) and *length becomes n;
// otherwise nothing is copied, *length becomes n + 1 and the result is
// Result::BufferTooSmall (26).
int CopyToHostBuffer(const KString& text, char* buffer, int* length);

// The tag-string rule of the CD-Text and network-tag getters, for a text of n
// bytes that the session operation gave with its result: a null buffer gets
// *length = n + 1 (the size needed) and the result; a buffer smaller than that
// (*length) gets nothing and Result::NotAllowed (1); otherwise the text and
// its terminator are copied, *length stays and the result is returned.
int CopyTagString(const KString& text, int result, char* buffer, int* length);

}  // namespace NewSDK::Exports
