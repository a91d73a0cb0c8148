/*
 * Runs each query or read as a complete session on its own connection, and turns every exception
 * into a returned code. Query and Read pass only the step that differs, as a lambda, to
 * RunOperation, which does the connecting, handshake, closing and logging around it. Output
 * parameters count only when the code is Ok, since closing can still fail after they were filled.
 */
#include "cddb/client/NetworkTagProvider.h"

#include <algorithm>
#include <chrono>

#include "cddb/client/CDDBSession.h"
#include "cddb/client/FreeDBError.h"
#include "cddb/client/WinSockServer.h"
#include "foundation/KLogger.h"

NetworkTagProvider::NetworkTagProvider(const FreeDBSettings& settings)
    : settings_(settings), userName_("QlnUser"), clientHost_("localhost"), clientName_("QlnFreeDB"),
      clientVersion_("1.0")
{
}

template <typename Body>
int NetworkTagProvider::RunOperation(const char* name, Body&& body)
{
    int code = FreeDBErrorCode::Ok;
    // Taken before connecting, so the time spent there shortens what is left for the answers. A
    // negative setting acts as 0.
    const FreeDBDeadline deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, settings_.lookupTimeoutMs));
    try {
        // Declared before the session, which keeps a reference to it, and so destroyed after it.
        // When something below throws, its destructor closes the connection. The cancel flag is a
        // plain pointer here; settings_ keeps it alive.
        WinSockServer server(std::min(settings_.connectTimeoutMs, settings_.lookupTimeoutMs), settings_.cancel.get());
        if (!server.Connect(settings_.serverHost))
            throw FDBException(FreeDBErrorCode::ConnectFailed);
        CDDBSession session(server, {userName_, clientHost_, clientName_, clientVersion_}, settings_.answerTimeoutMs,
                            deadline);
        if (!session.ReadGreeting() || !session.Hello())
            throw FDBException(FreeDBErrorCode::ConnectFailed);
        if (!session.SetProtocolLevel())
            throw FDBException(FreeDBErrorCode::NoProtocolLevel6);
        body(session);
        if (!server.Disconnect())
            throw FDBException(FreeDBErrorCode::CloseFailed);
    } catch (const FDBException& e) {
        code = e.Code();
    } catch (...) {
        code = FreeDBErrorCode::InternalError;
    }
    if (code != FreeDBErrorCode::Ok) {
        KLogText(LogLevel::Normal,
                 KString::FromFormat("CD database %s on %s failed: ", name, settings_.serverHost.GetUtf8()) +
                         FreeDBErrorText(code) + KString::FromFormat(" (%d)", code));
    }
    return code;
}

int NetworkTagProvider::Query(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength,
                              std::vector<MatchEntry>* matches, bool* multiple)
{
    return RunOperation("query", [&](CDDBSession& session) {
        if (!session.Query(frameOffsets, discLength, matches, multiple))
            throw FDBException(FreeDBErrorCode::NoMatch);
    });
}

int NetworkTagProvider::Read(const KString& category, const KString& discId, DiscEntry* entry)
{
    return RunOperation("read", [&](CDDBSession& session) {
        // False means that the answer came but ParseEntry rejected it; protocol errors arrive as
        // exceptions with their own codes.
        if (!session.Read(category, discId, entry))
            throw FDBException(FreeDBErrorCode::ReadFailed);
    });
}
