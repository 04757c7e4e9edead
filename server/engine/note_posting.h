// Posting a note: the connection stage (read the note and its addresses,
// check them, archive the note) and the delivery stage (multicast to groups
// with unicast copies for clients without multicast, then unicast to users
// addressed by name), on a post thread when it will pause between sends,
// else on the thread that read the post. The answer goes once the note
// journal holds the note, after a delivery that did not pause.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/engine/engine_context.h"
#include "shared/wire/request.h"

// The most addresses one post may carry: every user and every group.
constexpr uint32_t kMaxPostAddresses = 1000;
// Sends between two 1000 ms pauses of a delivery loop.
constexpr int kSendsPerPause = 6;
constexpr uint32_t kPacingPauseMs = 1000;

using AddressList = std::vector<AddressEntry>;

void PostNote(EngineContext& ctx, const RequestBlock& block, int socket, bool validate);
// Whether `body`, what has come of a post after its request block, holds all
// that PostNote reads: the note, the address head and the addresses it
// announces (when PostNote would read them).
bool PostArrivedWhole(std::span<const uint8_t> body);

// Keeps the groups that exist, the users logged in now (and, unless
// KeepNotesForAway is off, the known users who are away: the archive keeps
// the note for their next login), and entries of any other type unchecked.
AddressList ValidateAddresses(EngineContext& ctx, const AddressList& entries);

// The delivery stage of one post, its note archived.
void DeliverNote(EngineContext& ctx, const NoteDatagram& note, const AddressList* addresses);

// Whether a delivery of a note to these groups and "user/machine" recipients
// (both empty: everybody) reaches the user on that machine, who subscribes to
// `subscribed`; and if so, the group name the datagram carries to that login
// (empty for a note to everybody or to the user by name).
std::optional<std::string> DeliveryGroupFor(const std::vector<std::string>& groups,
                                            const std::vector<std::string>& recipients, const std::string& user,
                                            const std::string& machine, const std::vector<std::string>& subscribed);
// The user's subscriptions now; none for a user the client list does not know.
std::vector<std::string> SubscribedGroups(EngineContext& ctx, const std::string& user, const std::string& machine);

// The note's archive identifier (0 when it could not be archived), and how
// far the journal must write for it to be kept.
int32_t ArchiveNote(EngineContext& ctx, const NoteDatagram& note, const AddressList* addresses,
                    CNoteJournal::Ticket* kept = nullptr);
void PostGroups(EngineContext& ctx, NoteDatagram note, const AddressList* addresses);
void PostUsers(EngineContext& ctx, NoteDatagram note, const AddressList& addresses);
