/*
 * Stores archived notes in one stream of back-to-back records, each a header followed by group,
 * user and text blocks. An in-memory index of the live records, sorted by identifier, gives their
 * offsets and lengths. BuildIndex scans the stream on open and after compaction, and ArchiveNote
 * appends. Deletion marks the header, drops the index entry, and compacts into a temporary stream
 * once enough bytes are dead. The database's journal receives each new note and each deletion, and
 * TakeBack replays the journal's entries onto the stream.
 */
#include "server/storage/note_archive.h"

#include <algorithm>
#include <ctime>

#include "platform/coding.h"
#include "server/storage/server_storage.h"
#include "server/storage/stream_io.h"
#include "shared/log/server_log.h"

using namespace platform;

namespace {

constexpr char kStorageName[] = "NoteArchive";
constexpr char kStreamName[] = "NoteStore";
constexpr char kTempName[] = "ArchTemp_45";
constexpr size_t kSummaryTextBytes = 100;
constexpr uint32_t kStreamMode = kStgmReadWrite | kStgmShareExclusive;

using Lock = std::lock_guard<std::recursive_mutex>;

// A lone block fits only when the size its head announces equals the span's length exactly;
// nullopt from AnnouncedBlockSize fails it.
bool BlockFits(std::span<const uint8_t> block, bool text_block) {
  std::optional<uint64_t> size = AnnouncedBlockSize(block, text_block);
  return size && *size == block.size();
}

// Whether the record's three blocks follow its header and fill it exactly.
bool RecordBlocksFit(std::span<const uint8_t> record) {
  size_t at = ArchiveHeader::kSize;
  for (int block = 0; block < 3; ++block) {
    // Room for a head is checked before the subspan is taken. Each block must end inside the
    // record, so at never passes the record's size. Only the third block is read by the text-block
    // rule.
    if (record.size() - at < kBlockHeadSize) return false;
    std::optional<uint64_t> size = AnnouncedBlockSize(record.subspan(at, kBlockHeadSize), block == 2);
    if (!size || *size > record.size() - at) return false;
    at += static_cast<size_t>(*size);
  }
  return at == record.size();
}

}  // namespace

bool CNoteArchive::Open(Storage& root) {
  Lock lock(m_cs);
  bool created = false;
  if (!OpenOrCreateStorage(root, kStorageName, &m_pArchive, &created) ||
      !OpenOrCreateStream(*m_pArchive, kStreamName, &m_pNotes, &created))
    return false;
  BuildIndex();
  return true;
}

void CNoteArchive::Close() {
  Lock lock(m_cs);
  m_pNotes.reset();
  m_pArchive.reset();
}

void CNoteArchive::Commit() {
  if (m_pArchive) m_pArchive->Commit();
}

bool CNoteArchive::ReadRecordHeader(uint64_t offset, uint64_t stream_size, ArchiveHeader* header) {
  // The header is accepted only if all of it is read, its length is at least kMinArchiveRecord,
  // and the record ends inside the stream. A negative length fails the length test.
  if (ReadAt(*m_pNotes, offset, header->bytes()) != ArchiveHeader::kSize) return false;
  return header->length() >= static_cast<int32_t>(kMinArchiveRecord) &&
         offset + static_cast<uint64_t>(header->length()) <= stream_size;
}

void CNoteArchive::BuildIndex() {
  m_Index.clear();
  // An empty or missing stream restarts identifiers at kFirstId.
  m_nNextId = kFirstId;
  if (!m_pNotes) return;
  uint64_t size = StreamSize(*m_pNotes), offset = 0;
  ArchiveHeader header;
  while (offset < size && ReadRecordHeader(offset, size, &header)) {
    // Deleted records are left out of the index, but their length still advances the scan.
    if (!(header.state() & ArchiveHeader::kDeleted))
      m_Index.push_back({header.id(), static_cast<int32_t>(offset), header.length()});
    offset += static_cast<uint64_t>(header.length());
  }
  if (offset < size) {
    // A record whose length points outside the stream (or below the least a
    // record holds) ends what can be read; cutting the rest off lets notes
    // archived from now on be found after a restart.
    CServerLog::Write("[BuildIndex()] Damaged note record at offset %llu; %llu bytes after it dropped.",
                      static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size - offset));
    StreamResult(m_pNotes->SetSize(offset));
  }
  // The index is built in stream order, and it is sorted by identifier for the binary searches in
  // DeleteLocked, GetDetails and VisitNotesAbove.
  std::sort(m_Index.begin(), m_Index.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
  // The next identifier jumps kIdGapAfterRestart past the largest one found, not just one past it.
  if (!m_Index.empty()) m_nNextId = m_Index.back().id + kIdGapAfterRestart;
}

CNoteArchive::Result CNoteArchive::ArchiveNote(std::span<const uint8_t> groups, std::span<const uint8_t> users,
                              std::optional<std::span<const uint8_t>> text, std::string_view user,
                              std::string_view machine, int32_t* id, CNoteJournal::Ticket* kept) {
  // An empty group or user list is replaced by kNoBlock, a block head of kBlockHeadSize bytes,
  // which must still pass BlockFits below.
  static constexpr uint8_t kNoBlock[kBlockHeadSize] = {};
  if (!text || !BlockFits(*text, true)) return kArchiveFailed;
  if (groups.empty()) groups = kNoBlock;
  if (users.empty()) users = kNoBlock;
  if (!BlockFits(groups, false) || !BlockFits(users, false)) return kArchiveFailed;
  uint64_t length = ArchiveHeader::kSize + groups.size() + users.size() + text->size();
  // The whole record length must fit the header's signed 32-bit length field.
  if (length > INT32_MAX) return kArchiveFailed;

  Lock lock(m_cs);
  if (!m_pNotes) return kArchiveFailed;
  // At the limit, the note at the front of the index, the smallest identifier, is deleted before
  // the append. With a limit of 3000 and 3000 notes, the next note displaces the oldest.
  if (m_Index.size() + 1 > m_nMaxNotes && !m_Index.empty()) DeleteLocked(m_Index.front().id);

  ArchiveHeader header;
  header.set_length(static_cast<int32_t>(length));
  header.set_id(m_nNextId);
  header.set_state(ArchiveHeader::kLive);
  header.set_sender(std::string(user) + "/" + std::string(machine));
  header.set_time(static_cast<int32_t>(std::time(nullptr)));
  // The record is the header followed by the groups, users and text blocks, in the order that
  // ReadDetails and GetSummaries walk.
  std::vector<uint8_t> record(header.bytes().begin(), header.bytes().end());
  for (std::span<const uint8_t> block : {groups, users, *text}) record.insert(record.end(), block.begin(), block.end());
  if (!AppendRecord(record, header)) return kArchiveFailed;
  // The identifier advances only after a successful append, so a failed append leaves it free for
  // the next note.
  ++m_nNextId;
  // Added under the lock, so the journal holds the notes in identifier order.
  const CNoteJournal::Ticket ticket = m_Db.journal().AddNote(record);
  if (kept) *kept = ticket;
  m_Db.NoteArchived();
  *id = header.id();
  return kArchiveOk;
}

bool CNoteArchive::AppendRecord(std::span<const uint8_t> record, const ArchiveHeader& header) {
  // Records always go at the current end of the stream, and the offset must fit the index's
  // int32_t field.
  uint64_t offset = StreamSize(*m_pNotes);
  if (offset > INT32_MAX || !WriteAt(*m_pNotes, offset, record)) return false;
  m_Index.push_back({header.id(), static_cast<int32_t>(offset), header.length()});  // the largest identifier
  return true;
}

bool CNoteArchive::CanKeep() { return m_Db.journal().CanKeep(); }

void CNoteArchive::WhenKept(CNoteJournal::Ticket ticket, CNoteJournal::Kept kept) {
  m_Db.journal().WhenKept(ticket, std::move(kept));
}

int CNoteArchive::TakeBack(const std::vector<CNoteJournal::Entry>& entries) {
  Lock lock(m_cs);
  if (!m_pNotes) return 0;
  // Notes up to the newest the stream holds were committed before (or
  // deleted since, which their deletion entries tell).
  const int32_t newest = m_Index.empty() ? INT32_MIN : m_Index.back().id;
  int taken = 0;
  for (const CNoteJournal::Entry& entry : entries) {
    if (entry.kind == CNoteJournal::Entry::kDeleted) {
      // A deletion entry carries just the 4-byte identifier. Entries of any other size are
      // ignored, and an identifier that is not indexed has no effect.
      if (entry.bytes.size() == 4) DeleteLocked(static_cast<int32_t>(GetFixed32(entry.bytes, 0)));
      continue;
    }
    ArchiveHeader header;
    if (entry.bytes.size() < kMinArchiveRecord) continue;
    header.Assign(std::span<const uint8_t>(entry.bytes).first(ArchiveHeader::kSize));
    // The second identifier test is checked against the index as it grows, so an entry is taken
    // only if it is newer than everything appended so far, which keeps the index sorted. An entry
    // is also skipped if its header length differs from its byte count, its state is not exactly
    // kLive, or its blocks do not fill it.
    if (header.id() <= newest || (!m_Index.empty() && header.id() <= m_Index.back().id) ||
        header.length() != static_cast<int32_t>(entry.bytes.size()) || header.state() != ArchiveHeader::kLive ||
        !RecordBlocksFit(entry.bytes))
      continue;
    if (AppendRecord(entry.bytes, header)) ++taken;
  }
  // This follows the same gap rule as BuildIndex, and std::max keeps the counter from moving
  // backwards.
  if (!m_Index.empty()) m_nNextId = std::max(m_nNextId, m_Index.back().id + kIdGapAfterRestart);
  return taken;
}

CNoteArchive::Result CNoteArchive::DeleteNote(int32_t id) {
  Lock lock(m_cs);
  const Result result = DeleteLocked(id);
  // Without it, a crash before the next commit would bring the note back
  // from the journal.
  if (result == kArchiveOk) m_Db.journal().AddDeleted(id);
  return result;
}

CNoteArchive::Result CNoteArchive::DeleteLocked(int32_t id) {
  auto it = std::lower_bound(m_Index.begin(), m_Index.end(), id,
                             [](const IndexEntry& e, int32_t wanted) { return e.id < wanted; });
  if (it == m_Index.end() || it->id != id) return kArchiveNotFound;
  ArchiveHeader header;
  // The header is rewritten in place with kDeleted, so that a later BuildIndex leaves the record
  // out.
  if (ReadAt(*m_pNotes, static_cast<uint64_t>(it->offset), header.bytes()) == ArchiveHeader::kSize) {
    header.set_state(ArchiveHeader::kDeleted);
    WriteAt(*m_pNotes, static_cast<uint64_t>(it->offset), header.bytes());
  }
  m_Index.erase(it);
  // The entry is erased before the check, because a compaction rebuilds m_Index from the stream.
  CompactionCheck();
  return kArchiveOk;
}

void CNoteArchive::SetMaxNotes(uint32_t max_notes) {
  Lock lock(m_cs);
  // Lowering the limit deletes the oldest notes until the count fits, so a limit of 0 empties the
  // archive.
  m_nMaxNotes = max_notes;
  while (m_Index.size() > m_nMaxNotes) DeleteLocked(m_Index.front().id);
}

int CNoteArchive::NumNotes() {
  Lock lock(m_cs);
  return static_cast<int>(m_Index.size());
}

void CNoteArchive::CompactionCheck() {
  uint64_t size = StreamSize(*m_pNotes), live = 0;
  for (const IndexEntry& e : m_Index) live += static_cast<uint64_t>(e.length);
  uint64_t dead = size > live ? size - live : 0;
  // Compaction needs both kCompactMinDeadBytes of dead space and at least a fifth of the stream
  // dead. For example, a 1,000,000-byte stream with 850,000 live bytes has 150,000 dead, below
  // 200,000, so it is not compacted.
  if (dead >= kCompactMinDeadBytes && dead >= size / 5) CompactNoteArch();
}

CNoteArchive::Result CNoteArchive::CompactNoteArch() {
  CServerLog::Write("[CompactNoteArch()] Compacting Note Archive...");
  m_pArchive->DestroyElement(kTempName);  // left over from an interrupted compaction
  std::unique_ptr<Stream> temp;
  if (FAILED(StreamResult(m_pArchive->CreateStream(kTempName, kStreamMode | kStgmCreate, &temp))))
    return kArchiveFailed;

  uint64_t size = StreamSize(*m_pNotes), offset = 0, out = 0;
  ArchiveHeader header;
  std::vector<uint8_t> record;
  // Only records with kLive set are copied, in stream order and back to back, so the temporary
  // stream holds no gaps.
  while (offset < size && ReadRecordHeader(offset, size, &header)) {
    if (header.state() & ArchiveHeader::kLive) {
      record.resize(static_cast<size_t>(header.length()));
      if (ReadAt(*m_pNotes, offset, record) != record.size()) break;
      WriteAt(*temp, out, record);
      out += record.size();
    }
    offset += static_cast<uint64_t>(header.length());
  }
  m_Db.RequestCommit(true);

  // Open elements cannot be destroyed or renamed: both streams are released
  // first.
  m_pNotes.reset();
  temp.reset();
  // The old stream is destroyed and the storage committed before the rename gives the temporary
  // stream the old name.
  StreamResult(m_pArchive->DestroyElement(kStreamName));
  m_pArchive->Commit();
  if (FAILED(StreamResult(m_pArchive->RenameElement(kTempName, kStreamName))) ||
      FAILED(StreamResult(m_pArchive->OpenStream(kStreamName, kStreamMode, &m_pNotes)))) {
    // If the rename or the reopen fails, the index is emptied, so no offsets refer to the
    // destroyed stream.
    m_Index.clear();
    return kArchiveFailed;
  }
  // Every offset has changed, so the index is rebuilt by a fresh scan of the new stream.
  BuildIndex();
  return kArchiveOk;
}

CNoteArchive::Result CNoteArchive::GetSummaries(size_t buffer_size, std::vector<ArchiveSummary>* summaries) {
  summaries->clear();
  if (buffer_size < ArchiveSummary::kSize) return kArchiveFailed;
  // The buffer size caps the number of summaries, so 3000 * kSize allows 3000. Summaries come in
  // stream order, not sorted by identifier.
  size_t room = buffer_size / ArchiveSummary::kSize;
  Lock lock(m_cs);
  if (!m_pNotes) return kArchiveOk;
  uint64_t size = StreamSize(*m_pNotes), offset = 0;
  ArchiveHeader header;
  uint8_t head[kBlockHeadSize];
  while (summaries->size() < room && offset < size && ReadRecordHeader(offset, size, &header)) {
    uint64_t end = offset + static_cast<uint64_t>(header.length());
    uint64_t at = offset + ArchiveHeader::kSize;
    if (!(header.state() & ArchiveHeader::kDeleted)) {
      ArchiveSummary summary;
      summary.set_time(header.time());
      summary.set_id(header.id());
      summary.set_sender(header.sender());
      // The group and user blocks are skipped by their announced sizes. An unreadable head or a
      // bad size jumps to the record's end, which leaves the summary text empty.
      for (int block = 0; block < 2 && at < end; ++block) {
        std::optional<uint64_t> skip;
        if (ReadAt(*m_pNotes, at, head) == kBlockHeadSize) skip = AnnouncedBlockSize(head, false);
        at = skip ? at + *skip : end;
      }
      if (at + kBlockHeadSize <= end && ReadAt(*m_pNotes, at, head) == kBlockHeadSize) {
        // The text length is the smallest of three values: the first 32-bit value of the text
        // head, 100 bytes, and what remains of the record after the head.
        uint64_t text_length = std::min<uint64_t>({GetFixed32(head, 0), kSummaryTextBytes, end - at - kBlockHeadSize});
        std::span<uint8_t> field = summary.text_field().first(static_cast<size_t>(text_length));
        ReadAt(*m_pNotes, at + kBlockHeadSize, field);
        // Each byte outside the printable range 0x20 to 0x7E becomes a space.
        for (uint8_t& c : field)
          if (c < 0x20 || c > 0x7E) c = ' ';
      }
      summaries->push_back(summary);
    }
    offset = end;
  }
  return kArchiveOk;
}

CNoteArchive::Result CNoteArchive::GetDetails(int32_t id, ArchiveDetails* details) {
  Lock lock(m_cs);
  auto it = std::lower_bound(m_Index.begin(), m_Index.end(), id,
                             [](const IndexEntry& e, int32_t wanted) { return e.id < wanted; });
  if (it == m_Index.end() || it->id != id) return kArchiveNotFound;
  return ReadDetails(*it, details);
}

void CNoteArchive::VisitNotesAbove(int32_t since, const std::function<bool(const ArchiveDetails&)>& take) {
  Lock lock(m_cs);
  auto it = std::upper_bound(m_Index.begin(), m_Index.end(), since,
                             [](int32_t wanted, const IndexEntry& e) { return wanted < e.id; });
  ArchiveDetails details;
  // upper_bound gives the first entry with an identifier above since. Entries that ReadDetails
  // rejects are passed over, and the walk stops as soon as take returns false.
  for (; it != m_Index.end(); ++it)
    if (ReadDetails(*it, &details) == kArchiveOk && !take(details)) return;
}

CNoteArchive::Result CNoteArchive::ReadDetails(const IndexEntry& entry, ArchiveDetails* details) {
  uint64_t offset = static_cast<uint64_t>(entry.offset);
  if (!ReadRecordHeader(offset, StreamSize(*m_pNotes), &details->header)) return kArchiveFailed;
  // A record at the indexed offset that is not live, or that carries another identifier, counts as
  // not found.
  if (!(details->header.state() & ArchiveHeader::kLive) || details->header.id() != entry.id) return kArchiveNotFound;

  uint64_t end = offset + static_cast<uint64_t>(details->header.length());
  uint64_t at = offset + ArchiveHeader::kSize;
  ArchiveBlock* blocks[] = {&details->groups, &details->users, &details->text};
  for (int i = 0; i < 3; ++i) {
    uint8_t head[kBlockHeadSize];
    std::optional<uint64_t> size;
    if (at + kBlockHeadSize <= end && ReadAt(*m_pNotes, at, head) == kBlockHeadSize)
      size = AnnouncedBlockSize(head, i == 2);
    // Each block's announced size must end inside the record; the third block is parsed by the
    // text-block rule.
    if (!size || at + *size > end) return kArchiveFailed;
    blocks[i]->resize(static_cast<size_t>(*size));
    if (ReadAt(*m_pNotes, at, *blocks[i]) != *size) return kArchiveFailed;
    at += *size;
  }
  return kArchiveOk;
}
