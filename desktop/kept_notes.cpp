/*
 * Reads and writes the kept-notes file as a flat run of fixed-size note records. Load caps the
 * read at kMaxKept records, keeps only those Sound accepts and rebuilds each one field by field.
 * Save writes the raw bytes of every non-local record through a QSaveFile, so the old file is
 * replaced only when the commit succeeds.
 */
#include "desktop/kept_notes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "desktop/note_list_box.h"
#include "platform/registry/registry.h"

namespace kept_notes {
namespace {

// True when a zero byte lies inside the field's width, so the stored string ends within it; a
// field filled to its width with no zero is refused.
bool Terminated(const NoteRecord& record, size_t offset, size_t width) {
  auto field = record.bytes().subspan(offset, width);
  return std::find(field.begin(), field.end(), uint8_t{0}) != field.end();
}

bool Sound(const NoteRecord& record) {
  return record.time() != 0 && !record.text().empty() && !(record.flags() & CNoteListBox::kLocal) &&
         Terminated(record, NoteRecord::kText, NoteRecord::kTextSize) &&
         Terminated(record, NoteRecord::kGroup, NoteRecord::kGroupSize) &&
         Terminated(record, NoteRecord::kUser, NoteRecord::kUserSize) &&
         Terminated(record, NoteRecord::kMachine, NoteRecord::kMachineSize);
}

// The record field by field, so nothing but its fields is kept.
NoteRecord Rebuilt(const NoteRecord& stored) {
  NoteRecord note;
  note.set_time(stored.time());
  note.set_flags(stored.flags());
  note.set_archive_id(stored.archive_id());
  note.set_text(stored.text());
  note.set_group(stored.group());
  note.set_user(stored.user());
  note.set_machine(stored.machine());
  return note;
}

}  // namespace

QString Path() {
  QString hive = QString::fromStdString(platform::HivePath(platform::RegRoot::kCurrentUser));
  // Drops only a trailing ".reg", so ".../HKCU.reg" becomes ".../HKCU.notes" while a hive path
  // with another ending just gains ".notes".
  if (hive.endsWith(".reg")) hive.chop(4);
  return hive + ".notes";
}

std::vector<NoteRecord> Load() {
  QFile file(Path());
  // Only a regular file: a FIFO planted under the name would hold the start.
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return {};
  // Reading stops at kMaxKept records' worth of bytes, 20000 times kSize, so a longer file yields
  // at most its first kMaxKept records.
  const QByteArray bytes = file.read(static_cast<qint64>(kMaxKept * NoteRecord::kSize));
  const std::span<const uint8_t> records(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         static_cast<size_t>(bytes.size()));
  std::vector<NoteRecord> notes;
  for (const NoteRecord& stored : platform::ReadRecords<NoteRecord>(records))
    if (Sound(stored)) notes.push_back(Rebuilt(stored));
  return notes;
}

bool Save(const std::vector<NoteRecord>& records) {
  QByteArray bytes;
  for (const NoteRecord& record : records)
    if (!(record.flags() & CNoteListBox::kLocal))
      bytes.append(reinterpret_cast<const char*>(record.bytes().data()), NoteRecord::kSize);
  const QString path = Path();
  QSaveFile file(path);
  // Each step short-circuits: if making the directory, opening, setting permissions or the full
  // write fails, commit never runs and the old file stays as it was.
  return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size() &&
         file.commit();
}

}  // namespace kept_notes
