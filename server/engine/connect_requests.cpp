/*
 * Serves one request arriving on a client connection. ProcConnectMsg reads a fixed request block,
 * rejects a wrong message id, an unvalidated session or a refused anonymous request, then
 * dispatches by request code. Each list handler builds its entries and passes them to SendList,
 * which writes the reply and closes the socket; failures go through SendErrorReply, which also
 * closes. ProcPostNow lets a post whose body has fully arrived skip the queue by peeking first, so
 * ProcConnectMsg still reads the block from the start.
 */
#include "server/engine/connect_requests.h"

#include <array>

#include "platform/net/ipv4.h"
#include "platform/text/codepage.h"
#include "server/engine/note_posting.h"
#include "server/server_config.h"
#include "shared/log/server_log.h"

namespace {

// Sends a list answer and closes; a failed send is logged with `failure`.
void SendList(EngineContext& ctx, int socket, uint8_t code, uint32_t entry_size, std::span<const uint8_t> entries,
              const char* failure) {
  std::vector<uint8_t> reply = BuildListReply(code, entry_size, entries);
  // The connection is closed whether or not the write succeeded.
  if (ctx.net.WriteToConnect(socket, reply) < 0) CServerLog::Write("%s", failure);
  ctx.net.CloseConnection(socket);
}

void Append(std::vector<uint8_t>* out, const UserEntry& entry) {
  // Entries are appended as their raw fixed-size bytes, so the list stays a whole number of entry
  // sizes.
  out->insert(out->end(), entry.bytes().begin(), entry.bytes().end());
}

}  // namespace

void SendErrorReply(EngineContext& ctx, int socket, uint32_t status) {
  // The write result is ignored; the socket is closed regardless.
  ctx.net.WriteToConnect(socket, BuildReply(0, status));
  ctx.net.CloseConnection(socket);
}

bool ProcPostNow(EngineContext& ctx, int socket, uint32_t peer) {
  // A post larger than what a look shows takes the queue.
  std::array<uint8_t, IServerNet::kReadAhead> arrived;
  // Peeking leaves the bytes unread, so ProcConnectMsg can read the same block; a negative result
  // fails the size test below.
  const int n = ctx.net.PeekConnection(socket, arrived);
  if (n < static_cast<int>(RequestBlock::kSize)) return false;
  const std::span<const uint8_t> bytes(arrived.data(), static_cast<size_t>(n));
  RequestBlock block;
  block.Assign(bytes.first(RequestBlock::kSize));
  // Only a post whose whole body is already in the peeked bytes is handled here; anything else
  // returns false without reading.
  if (block.code() != kReqPostNote || !PostArrivedWhole(bytes.subspan(RequestBlock::kSize))) return false;
  ProcConnectMsg(ctx, socket, peer);
  return true;
}

void ProcConnectMsg(EngineContext& ctx, int socket, uint32_t peer) {
  RequestBlock block;
  // A block that ends early is not processed: what is missing cannot be
  // told from zeros.
  if (ctx.net.ReadFromConnect(socket, block.bytes()) != static_cast<int>(RequestBlock::kSize)) {
    CServerLog::WriteVerbose("[ProcConnectMsg()] Error reading from socket.");
    ctx.net.CloseConnection(socket);
    return;
  }
  // A wrong message id gets an error reply before any session check.
  if (block.message_id() != kMsgConnection) {
    SendErrorReply(ctx, socket, kStatusBadRequest);
    CServerLog::WriteVerbose("[ProcConnectMsg()] WARNING!!! Invalid connection message, client identification missing.");
    return;
  }
  // An identified request speaks for the login that holds its session; an
  // anonymous one is a post from Quillcmd, while the server allows those.
  // A catch-up answers for a login only, never for whoever asks.
  // The setting is read for an anonymous post alone: reading the settings
  // on every request would cost each note more than its delivery.
  auto anonymous_refused = [&] {
    return block.code() == kReqCatchUp ||
           (block.code() == kReqPostNote && !CServerConfig::ReadFlag(server_value::kAnonymousPosts, true));
  };
  // An identified block needs a session the client list recognizes; an anonymous one passes unless
  // anonymous_refused says otherwise.
  if (block.identified() ? ctx.clients.CheckSession(block.id_user(), block.id_machine(), block.session()) ==
                               CNoteClientList::SessionKind::kNone
                         : anonymous_refused()) {
    if (block.identified())
      CServerLog::WriteVerbose("[ProcConnectMsg()] failed to validate user: %s", block.id_user().c_str());
    else if (block.code() == kReqCatchUp)
      CServerLog::WriteVerbose("[ProcConnectMsg()] Refused anonymous catch-up from %s.",
                               platform::FormatIPv4(peer).c_str());
    else
      CServerLog::WriteVerbose("[ProcConnectMsg()] Refused anonymous post from %s, anonymous posts are off.",
                               platform::FormatIPv4(peer).c_str());
    SendErrorReply(ctx, socket, kStatusNotValidated);
    return;
  }
  // Unlike a bad message id, an unknown request id is closed with no reply.
  if (block.request_id() != kMsgClientRequest) {
    CServerLog::WriteVerbose("[ProcConnectMsg()] Error, unknown client request message id.");
    ctx.net.CloseConnection(socket);
    return;
  }
  switch (block.code()) {
    case kReqAllGroups: GetAllGroups(ctx, block, socket); break;
    case kReqAllUsers: GetAllClients(ctx, block, socket); break;
    case kReqActiveUsers: GetActiveClients(ctx, block, socket); break;
    case kReqSubscribedGroups: GetSubscribedGroups(ctx, block, socket); break;
    // The post is flagged anonymous when the block carries no identification.
    case kReqPostNote: PostNote(ctx, block, socket, block.identified() == 0); break;
    case kReqNoteArchive: GetNoteArchive(ctx, block, socket); break;
    case kReqGroupUsers: GetGroupUserList(ctx, block, socket); break;
    case kReqCatchUp: GetCatchUp(ctx, block, socket); break;
    default:
      CServerLog::WriteVerbose("[ProcConnectMsg()] ERROR, unknown client request.");
      ctx.net.CloseConnection(socket);
  }
}

void GetAllGroups(EngineContext& ctx, const RequestBlock& block, int socket) {
  CServerLog::WriteVerbose("[GetAllGroups()] Getting all groups for user: %s machine: %s", block.user().c_str(),
                           block.machine().c_str());
  std::vector<uint8_t> names;
  ctx.groups.CopyAllGroups(&names);
  SendList(ctx, socket, kReqAllGroups, CGroupStore::kNameSize, names,
           "[GetAllGroups()] ERROR: Failed on send of group list to client.");
}

void GetAllClients(EngineContext& ctx, const RequestBlock& block, int socket) {
  CServerLog::WriteVerbose("[GetAllClients()] Getting all USERS for user: %s machine: %s", block.user().c_str(),
                           block.machine().c_str());
  int32_t counted = ctx.clients.NumNoteClients();
  // A negative count is treated as zero, so reserve and the visit bound never see a huge size.
  const size_t expected = static_cast<size_t>(counted > 0 ? counted : 0);
  std::vector<uint8_t> entries;
  entries.reserve(expected * UserEntry::kSize);
  size_t listed = 0;
  ctx.clients.VisitNoteClients(expected, [&](const ClientRecord& record, bool logged_in) {
    UserEntry entry;
    entry.set_user(record.user());
    entry.set_machine(record.machine());
    entry.set_client_version(record.client_version());
    entry.set_engine_version(record.engine_version());
    entry.set_last_login(record.last_login());
    entry.set_logged_in(logged_in ? 1 : 0);
    entry.set_admin(record.config().bAdminPriv() ? 1 : 0);
    // Only a multicast value of exactly 1 is reported as multicast; any other value reports 0.
    entry.set_multicast(record.multicast() == 1 ? 1 : 0);
    Append(&entries, entry);
    ++listed;
  });
  // A mismatch is only logged; the list actually built is still sent.
  if (static_cast<int32_t>(listed) != counted)
    CServerLog::WriteVerbose("[GetAllClients()] Warning: Number of clients returned doesn't match number expected.");
  SendList(ctx, socket, kReqAllUsers, UserEntry::kSize, entries, "[GetAllClients()] ERROR: Failed on send of client list.");
}

void GetActiveClients(EngineContext& ctx, const RequestBlock& block, int socket) {
  CServerLog::WriteVerbose("[GetActiveClients()] Getting all ACTIVE/LOGGEDIN USERS for user: %s machine: %s",
                           block.user().c_str(), block.machine().c_str());
  std::vector<LoginEntry> logins;
  // The byte budget is one LoginEntry per logged-in client counted at this moment.
  ctx.clients.ListLoggedIn(static_cast<size_t>(ctx.clients.NumLoggedIn()) * LoginEntry::kSize, &logins);
  std::vector<uint8_t> entries;
  for (const LoginEntry& login : logins) {
    UserEntry entry;
    entry.set_user(login.user());
    // Only user and machine are filled; the other UserEntry fields keep their defaults.
    entry.set_machine(login.machine());
    Append(&entries, entry);
  }
  SendList(ctx, socket, kReqActiveUsers, UserEntry::kSize, entries,
           "[GetActiveClients()] ERROR: Failed on send of active client list.");
}

void GetSubscribedGroups(EngineContext& ctx, const RequestBlock& block, int socket) {
  CServerLog::WriteVerbose("[GetSubscribedGroups()] Getting all subscribed groups for user: %s machine: %s",
                           block.user().c_str(), block.machine().c_str());
  std::vector<uint8_t> names;
  int count = 0;
  if (ctx.clients.GetSubscribedGroups(block.user(), block.machine(), &names, &count) != CNoteClientList::kClientOk) {
    CServerLog::WriteVerbose("[GetSubscribedGroups()] ERROR in getting groups.");
    // A lookup failure answers with kStatusPostFailed rather than an empty list.
    SendErrorReply(ctx, socket, kStatusPostFailed);
    return;
  }
  SendList(ctx, socket, kReqSubscribedGroups, kGroupNameSize, names,
           "[GetSubscribedGroups()] ERROR: Failed on send of subscribed group list to client.");
}

void GetNoteArchive(EngineContext& ctx, const RequestBlock& block, int socket) {
  CServerLog::WriteVerbose("[GetNoteArchive()] Getting all note archives for user: %s machine: %s",
                           block.user().c_str(), block.machine().c_str());
  std::vector<ArchiveSummary> summaries;
  // The byte budget is one ArchiveSummary per note counted at this moment.
  ctx.archive.GetSummaries(static_cast<size_t>(ctx.archive.NumNotes()) * ArchiveSummary::kSize, &summaries);
  std::vector<uint8_t> entries;
  for (const ArchiveSummary& summary : summaries)
    entries.insert(entries.end(), summary.bytes().begin(), summary.bytes().end());
  SendList(ctx, socket, kReqNoteArchive, ArchiveSummary::kSize, entries,
           "[GetNoteArchive()] ERROR: Failed on send of note archive list to client.");
}

void GetGroupUserList(EngineContext& ctx, const RequestBlock& block, int socket) {
  const std::string group = block.group();
  CServerLog::WriteVerbose("[GetGroupUserList()] Getting all users subscribed to group: %s, user requesting: %s machine: %s",
                           group.c_str(), block.user().c_str(), block.machine().c_str());
  std::vector<ClientRecord> members;
  ctx.clients.ListGroupMembers(group, &members);
  std::vector<uint8_t> entries;
  for (const ClientRecord& record : members) {
    UserEntry entry;
    entry.set_user(record.user());
    entry.set_machine(record.machine());
    // Login state is looked up per member, since group membership records do not carry it.
    entry.set_logged_in(ctx.clients.IsLoggedIn(record.user(), record.machine()) ? 1 : 0);
    Append(&entries, entry);
  }
  SendList(ctx, socket, kReqGroupUsers, UserEntry::kSize, entries,
           "[GetGroupUserList()] ERROR: Failed on send of client list.");
}

void GetCatchUp(EngineContext& ctx, const RequestBlock& block, int socket) {
  CatchUpBody body;
  // The body follows the request block on the same connection; a short read answers bad request.
  if (ctx.net.ReadFromConnect(socket, body.bytes()) != static_cast<int>(CatchUpBody::kSize)) {
    CServerLog::WriteVerbose("[GetCatchUp()] Failed to read the catch-up request.");
    return SendErrorReply(ctx, socket, kStatusBadRequest);
  }
  // The session's own user and machine: ProcConnectMsg has checked them.
  const std::string user = block.id_user(), machine = block.id_machine();
  CServerLog::WriteVerbose("[GetCatchUp()] Getting notes above %d for user: %s machine: %s", body.since(),
                           user.c_str(), machine.c_str());
  // Taken before the archive's lock: no store waits for another's.
  const std::vector<std::string> subscribed = SubscribedGroups(ctx, user, machine);
  std::vector<uint8_t> entries;
  uint32_t count = 0;
  ctx.archive.VisitNotesAbove(body.since(), [&](const ArchiveDetails& details) {
    std::optional<std::string> group = DeliveryGroupFor(ListBlockNames(details.groups), ListBlockNames(details.users),
                                                        user, machine, subscribed);
    // A note not delivered to this login is skipped and does not count toward the limit.
    if (!group) return true;
    const std::string sender = details.header.sender();
    // Example: "ann/pc1" gives user "ann" and machine "pc1"; with no slash, substr(0, npos) takes
    // the whole sender and the machine is empty.
    const size_t slash = sender.rfind('/');
    NoteDatagram note;
    note.set_time(static_cast<uint32_t>(details.header.time()));
    note.set_archive_id(details.header.id());
    note.set_user(sender.substr(0, slash));
    note.set_machine(slash == std::string::npos ? std::string() : sender.substr(slash + 1));
    note.set_group(*group);
    note.set_text(TextBlockText(details.text));
    entries.insert(entries.end(), note.bytes().begin(), note.bytes().end());
    // Returning false stops the visit: the pre-increment makes the kMaxNotes-th delivered note the
    // last one sent.
    return ++count < CatchUpBody::kMaxNotes;
  });
  SendList(ctx, socket, kReqCatchUp, NoteDatagram::kSize, entries,
           "[GetCatchUp()] ERROR: Failed on send of notes to client.");
}
