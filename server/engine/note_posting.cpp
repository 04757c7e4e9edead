/*
 * Takes a post off a connection and delivers it. PostNote reads the note, the address head and the
 * address entries in that order. It then checks the addressees and the server's load, archives the
 * note, and hands delivery to DeliverNote on this thread or on a post thread. The reply is sent
 * only once the archive has kept the note. Delivery is PostGroups then PostUsers: group
 * multicasts, unicast copies to logins without multicast, then copies to named users that no group
 * reaches. DeliveryGroupFor repeats the label choice so that catch-up answers match live delivery.
 */
#include "server/engine/note_posting.h"

#include <algorithm>

#include "platform/coding.h"
#include "platform/text/codepage.h"
#include "server/engine/connect_requests.h"
#include "server/server_config.h"
#include "shared/log/server_log.h"
#include "shared/records/archived_note.h"

namespace {

std::vector<std::string> NamesOfType(const AddressList* addresses, uint16_t type) {
  std::vector<std::string> names;
  if (addresses)
    for (const AddressEntry& entry : *addresses)
      if (entry.type() == type) names.push_back(entry.name());
  return names;
}

size_t CountOfType(const AddressList* addresses, uint16_t type) {
  return addresses ? static_cast<size_t>(std::ranges::count(*addresses, type, &AddressEntry::type)) : 0;
}

// Compares with AnsiEqualNoCase, so group and user names match without regard to case.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (platform::AnsiEqualNoCase(n, name)) return true;
  return false;
}

// Counts unicast sends (failed ones too) and pauses after every six.
class Pacer {
 public:
  explicit Pacer(EngineContext& ctx) : ctx_(ctx) {}
  // The pause comes before the send that follows a full run, not at the end of the run. A run of
  // exactly kSendsPerPause sends therefore never pauses.
  void BeforeSend() {
    if (sends_ == kSendsPerPause) {
      ctx_.pause(kPacingPauseMs);
      sends_ = 0;
    }
  }
  void Sent() { ++sends_; }

 private:
  EngineContext& ctx_;
  int sends_ = 0;
};

// Refuses entries whose size differs from AddressEntry's and counts above kMaxPostAddresses. This
// also bounds what PostNote reserves for the entries.
bool AddressesReadable(const PostAddressHead& head) {
  return head.entry_size() == AddressEntry::kSize && head.count() <= kMaxPostAddresses;
}

// Whether a delivery can come to a pacing pause: more groups, or more
// unicast copies, than one run of sends. A login made meanwhile may still
// bring one; the delivery then pauses where it runs.
bool MayPause(EngineContext& ctx, const AddressList* addresses) {
  const size_t groups = CountOfType(addresses, kAddressGroup);
  const size_t users = CountOfType(addresses, kAddressUser);
  if (groups > kSendsPerPause || users > kSendsPerPause) return true;
  // PostGroups goes on to the logins unless the note names users and no group, so only in that
  // case can the login count bring a pause.
  const bool copies_to_logins = groups > 0 || users == 0;
  return copies_to_logins && ctx.clients.NumUnicastLogins() > kSendsPerPause;
}

// This is the user/machine form the archive stores for named addressees, and the form
// DeliveryGroupFor looks for.
std::string Recipient(const std::string& user, const std::string& machine) { return user + "/" + machine; }

void ReplyAndClose(IServerNet& net, int socket, uint32_t status) {
  net.WriteToConnect(socket, BuildReply(kReqPostNote, status));
  net.CloseConnection(socket);
}

// Only the sender, machine and text come from the posted note. The time is the server's, and the
// group and archive identifier are set later.
NoteDatagram NoteToDeliver(EngineContext& ctx, const NoteDatagram& posted) {
  NoteDatagram note;
  note.set_time(static_cast<uint32_t>(ctx.now()));
  note.set_machine(posted.machine());
  note.set_user(posted.user());
  note.set_text(posted.text());
  return note;
}

}  // namespace

// A count of 0, or a head PostNote refuses, needs no entries, since PostNote reads none then.
// Otherwise every entry must be there: a count of 3 needs 3 * AddressEntry::kSize bytes after the
// head. The product is taken in 64 bits so a large count cannot wrap.
bool PostArrivedWhole(std::span<const uint8_t> body) {
  if (body.size() < NoteDatagram::kSize + PostAddressHead::kSize) return false;
  PostAddressHead head;
  head.Assign(body.subspan(NoteDatagram::kSize, PostAddressHead::kSize));
  if (head.count() == 0 || !AddressesReadable(head)) return true;  // nothing more is read
  return body.size() - NoteDatagram::kSize - PostAddressHead::kSize >= uint64_t{head.count()} * AddressEntry::kSize;
}

void PostNote(EngineContext& ctx, const RequestBlock& block, int socket, bool validate) {
  CServerLog::WriteVerbose("[PostNote()] Posting note.");
  NoteDatagram posted;
  // Any short read answers kStatusPostFailed and closes at once, before anything is archived or
  // sent.
  if (ctx.net.ReadFromConnect(socket, posted.bytes()) != static_cast<int>(NoteDatagram::kSize)) {
    CServerLog::WriteVerbose("[PostNote()] Failed of read of message, post note failed.");
    return ReplyAndClose(ctx.net, socket, kStatusPostFailed);
  }
  // An identified note is from the login whose session it carries, whatever
  // sender its text names.
  if (block.identified()) {
    posted.set_user(block.id_user());
    posted.set_machine(block.id_machine());
  }
  PostAddressHead head;
  if (ctx.net.ReadFromConnect(socket, head.bytes()) != static_cast<int>(PostAddressHead::kSize)) {
    CServerLog::WriteVerbose("[PostNote()] Failed to read address information, post note failed.");
    return ReplyAndClose(ctx.net, socket, kStatusPostFailed);
  }
  const uint32_t count = head.count();
  AddressList addresses;
  bool dropped = false;
  if (count != 0) {
    // Entries of another size, or more than there can be addressees, are
    // refused before anything is reserved or read.
    std::vector<uint8_t> raw;
    if (AddressesReadable(head)) {
      raw.resize(count * AddressEntry::kSize);
      if (ctx.net.ReadFromConnect(socket, raw) != static_cast<int>(raw.size())) raw.clear();
    }
    if (raw.empty()) {
      CServerLog::WriteVerbose("[PostNote()] error when reading address list, post note failed.");
      return ReplyAndClose(ctx.net, socket, kStatusPostFailed);
    }
    addresses = platform::ReadRecords<AddressEntry>(raw);
    // Validation can leave none of the entries, which is refused below. A count of 0, by contrast,
    // addresses everybody.
    if (validate) addresses = ValidateAddresses(ctx, addresses);
    dropped = addresses.empty();
  }

  uint32_t status = kStatusOk;
  if (dropped) {
    status = kStatusPostFailed;
    CServerLog::Write("[PostNote()] ERROR, dropped posting of note, no valid addresses after validation.");
  } else if (!ctx.archive.CanKeep()) {
    // Answered as failed before anything goes out, so that the note the
    // sender tries again is not shown twice.
    status = kStatusPostFailed;
    CServerLog::WriteVerbose("[PostNote()] ERROR, notes cannot be kept now, post note failed.");
  }
  // A post let in is counted as running before its reply, so that posts
  // answered at the same time by other engine threads cannot pass the limit.
  if (status != kStatusOk ? ctx.posts.CountRunning() > CPostThreads::kMaxRunning : !ctx.posts.Admit()) {
    status = kStatusTooBusy;
    CServerLog::WriteVerbose("[PostNote()] Server too busy to complete post request.");
  }
  if (status == kStatusOk) {
    // A count of 0 gives no list. ArchiveNote then records no names, and PostGroups sends to
    // everybody.
    auto list = count ? std::make_shared<AddressList>(std::move(addresses)) : nullptr;
    NoteDatagram note = NoteToDeliver(ctx, posted);
    CNoteJournal::Ticket kept = 0;
    note.set_archive_id(ArchiveNote(ctx, note, list.get(), &kept));
    // An identifier of 0 means the note was not archived, and Withdraw gives back the place Admit
    // counted.
    if (note.archive_id() == 0) {
      ctx.posts.Withdraw();
      return ReplyAndClose(ctx.net, socket, kStatusPostFailed);
    }
    // A delivery that will pause goes to a post thread, which sends while
    // this one goes on; any other is over before this one goes on. Delivery
    // does not wait for the note to be kept; the answer does: "accepted" is
    // said only of a note that outlives a crash.
    auto deliver = [&ctx, note, list] { DeliverNote(ctx, note, list.get()); };
    if (MayPause(ctx, list.get()))
      ctx.posts.Run(deliver);
    else
      ctx.posts.RunHere(deliver);
    // The reply and the close wait for the journal ticket: kStatusOk only if the note was kept,
    // kStatusPostFailed otherwise.
    return ctx.archive.WhenKept(kept, [&net = ctx.net, socket](bool note_kept) {
      ReplyAndClose(net, socket, note_kept ? kStatusOk : kStatusPostFailed);
    });
  }
  ReplyAndClose(ctx.net, socket, status);
}

std::vector<std::string> SubscribedGroups(EngineContext& ctx, const std::string& user, const std::string& machine) {
  std::vector<uint8_t> names;
  int count = 0;
  std::vector<std::string> groups;
  // A failed lookup gives no groups. The names are fixed-width fields of kGroupNameSize bytes, one
  // after another.
  if (ctx.clients.GetSubscribedGroups(user, machine, &names, &count) == CNoteClientList::kClientOk)
    for (int i = 0; i < count; ++i) groups.push_back(platform::GetTextField(names, i * kGroupNameSize, kGroupNameSize));
  return groups;
}

std::optional<std::string> DeliveryGroupFor(const std::vector<std::string>& groups,
                                            const std::vector<std::string>& recipients, const std::string& user,
                                            const std::string& machine, const std::vector<std::string>& subscribed) {
  // A note with no groups and no names goes to everybody, under the empty label. Names compare
  // without case, so the label keeps the note's spelling: note group "Staff" against a
  // subscription to "staff" returns "Staff". Anyone neither subscribed nor named gets nullopt,
  // meaning no copy.
  if (groups.empty() && recipients.empty()) return std::string();
  // As PostGroups labels a copy: the first of the note's groups the user
  // subscribes to; PostUsers sends to the others addressed by name.
  for (const std::string& group : groups)
    if (Contains(subscribed, group)) return group;
  if (Contains(recipients, Recipient(user, machine))) return std::string();
  return std::nullopt;
}

AddressList ValidateAddresses(EngineContext& ctx, const AddressList& entries) {
  AddressList kept;
  // The setting is read for a user who is away alone, not on every post.
  std::optional<bool> for_away;
  auto reachable = [&](const AddressEntry& entry) {
    if (ctx.clients.IsLoggedIn(entry.name(), entry.machine())) return true;
    if (!for_away) for_away = CServerConfig::ReadFlag(server_value::kKeepNotesForAway, true);
    ClientRecord record;
    return *for_away && ctx.clients.FindNoteClient(entry.name(), entry.machine(), &record) == CNoteClientList::kClientOk;
  };
  for (const AddressEntry& entry : entries) {
    // Groups stay only if they exist. Users stay if logged in, or, when the away setting allows
    // (it defaults to true), if they are known as a client. Entries of any other type are kept as
    // they are.
    bool keep = entry.type() == kAddressGroup  ? ctx.groups.IsGroup(entry.name())
                : entry.type() == kAddressUser ? reachable(entry)
                                               : true;
    if (keep) kept.push_back(entry);
  }
  return kept;
}

void DeliverNote(EngineContext& ctx, const NoteDatagram& note, const AddressList* addresses) {
  // Group sends come first. With no list, only PostGroups runs, and it reaches everybody.
  PostGroups(ctx, note, addresses);
  if (addresses) PostUsers(ctx, note, *addresses);
}

int32_t ArchiveNote(EngineContext& ctx, const NoteDatagram& note, const AddressList* addresses,
                    CNoteJournal::Ticket* kept) {
  // Users are archived as user/machine and groups by name, each list packed into entries of the
  // archive's fixed sizes.
  std::vector<std::string> users;
  if (addresses)
    for (const AddressEntry& entry : *addresses)
      if (entry.type() == kAddressUser) users.push_back(Recipient(entry.name(), entry.machine()));
  ArchiveBlock text_block = TextBlock(note.text());
  int32_t id = 0;
  if (ctx.archive.ArchiveNote(ListBlock(NamesOfType(addresses, kAddressGroup), kArchivedGroupSize),
                              ListBlock(users, kArchivedUserSize), std::span<const uint8_t>(text_block), note.user(),
                              note.machine(), &id, kept) != CNoteArchive::kArchiveOk)
    CServerLog::WriteVerbose("[ArchiveNote()] ERROR when trying to archive note.");
  // PostNote takes a returned 0 as failure, and a refusal by the archive is also logged here.
  return id;
}

// The note is taken by value, so the group set for each send never reaches the caller's copy.
void PostGroups(EngineContext& ctx, NoteDatagram note, const AddressList* addresses) {
  std::vector<std::string> groups = NamesOfType(addresses, kAddressGroup);
  size_t users = CountOfType(addresses, kAddressUser);

  for (size_t i = 0; i < groups.size() && !ctx.posts.stopping(); ++i) {
    // Groups are sent in runs of kSendsPerPause with a pause between runs, and stopping() cuts the
    // sends short.
    if (i > 0 && i % kSendsPerPause == 0) ctx.pause(kPacingPauseMs);
    note.set_group(groups[i]);
    if (!ctx.net.SendToGroup(note)) CServerLog::Write("[PostGroups()] Failed to post note, multicast call failed.");
  }
  // With no groups and no named users, the note goes out as one multicast with the empty group:
  // the everybody case.
  if (groups.empty() && users == 0) {
    note.set_group("");
    if (!ctx.net.SendToGroup(note)) CServerLog::Write("[DoPost()] Failed to post note, multicast call failed.");
  }
  // A note to named users only sends no copies to logins here; PostUsers sends those.
  if (groups.empty() && users > 0) return;

  std::vector<LoginEntry> logins;
  // ListLoggedIn is given room for NumLoggedIn entries, counted just before the call.
  ctx.clients.ListLoggedIn(static_cast<size_t>(ctx.clients.NumLoggedIn()) * LoginEntry::kSize, &logins);
  Pacer pacer(ctx);
  for (const LoginEntry& login : logins) {
    if (ctx.posts.stopping()) return;
    // Logins that report multicast had the multicasts above and are skipped. The pacer counts only
    // copies actually sent, because Sent comes after the subscription check.
    if (login.multicast()) continue;
    pacer.BeforeSend();
    // With groups, a login gets one copy labelled with the first of the note's groups it
    // subscribes to, or no copy at all. Without groups, every such login gets the everybody copy.
    if (!groups.empty()) {
      std::vector<std::string> subscribed = SubscribedGroups(ctx, login.user(), login.machine());
      const std::string* first = nullptr;
      for (const std::string& group : groups)
        if (!first && Contains(subscribed, group)) first = &group;
      if (!first) continue;
      note.set_group(*first);
    }
    pacer.Sent();
    if (!ctx.net.SendToClient(note, login.address()))
      CServerLog::WriteVerbose("[PostGroups()] Failed to send note message to user: %s on machine: %s.",
                               login.user().c_str(), login.machine().c_str());
  }
}

void PostUsers(EngineContext& ctx, NoteDatagram note, const AddressList& addresses) {
  // Copies to named users carry no group label.
  note.set_group("");
  std::vector<std::string> groups = NamesOfType(&addresses, kAddressGroup);
  std::vector<const AddressEntry*> recipients;
  for (const AddressEntry& entry : addresses) {
    if (entry.type() != kAddressUser) continue;
    bool reached_by_group = false;
    // A named user subscribed to any of the note's groups is left to PostGroups and gets no copy
    // here.
    if (!groups.empty())
      for (const std::string& group : SubscribedGroups(ctx, entry.name(), entry.machine()))
        reached_by_group = reached_by_group || Contains(groups, group);
    if (!reached_by_group) recipients.push_back(&entry);
  }
  Pacer pacer(ctx);
  for (const AddressEntry* entry : recipients) {
    if (ctx.posts.stopping()) return;
    uint32_t address = 0;
    // Users who are not logged in get nothing and take no place in the pacer. The closing log
    // still counts them among the recipients.
    if (!ctx.clients.GetLoginAddress(entry->name(), entry->machine(), &address)) continue;
    pacer.BeforeSend();
    pacer.Sent();
    if (!ctx.net.SendToClient(note, address))
      CServerLog::WriteVerbose("[PostUsers()] Failed to send note message to user: %s on machine: %s.",
                               entry->name().c_str(), entry->machine().c_str());
  }
  CServerLog::WriteVerbose("[PostUsers()] Sent note message to %d users.", static_cast<int>(recipients.size()));
}
