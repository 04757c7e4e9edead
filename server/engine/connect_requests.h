// Requests on a connection to the connection port: one request block, one
// answer, and the connection closed.
#pragma once

#include "server/engine/engine_context.h"
#include "shared/wire/request.h"

// Reads and checks the request block, then answers it. The connection is
// always closed when it returns. peer: the address it comes from.
void ProcConnectMsg(EngineContext& ctx, int socket, uint32_t peer);
// ProcConnectMsg at once, when the connection holds a whole post: nothing
// of the request is left to wait for, and a post's answer never waits on
// its peer, so the caller is held for the post's work alone. False, the
// connection untouched, for anything else.
bool ProcPostNow(EngineContext& ctx, int socket, uint32_t peer);

void GetAllGroups(EngineContext& ctx, const RequestBlock& block, int socket);
void GetAllClients(EngineContext& ctx, const RequestBlock& block, int socket);
void GetActiveClients(EngineContext& ctx, const RequestBlock& block, int socket);
void GetSubscribedGroups(EngineContext& ctx, const RequestBlock& block, int socket);
void GetNoteArchive(EngineContext& ctx, const RequestBlock& block, int socket);
void GetGroupUserList(EngineContext& ctx, const RequestBlock& block, int socket);
// The archived notes live delivery would have sent the requesting login,
// above the identifier its body gives, at most CatchUpBody::kMaxNotes.
void GetCatchUp(EngineContext& ctx, const RequestBlock& block, int socket);

// The 11-byte answer with code 0, no list, and the status; then closes.
void SendErrorReply(EngineContext& ctx, int socket, uint32_t status);
