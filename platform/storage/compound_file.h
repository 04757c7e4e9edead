// Compound files (OLE structured storage) in the real on-disk format, so that
// other tools open our files and we open theirs.
//
// A compound file is a tree of storages (folders) and streams (byte files)
// inside one file. Files are written in version 3 (512-byte sectors, FAT,
// DIFAT, directory, mini stream and mini FAT for streams under 4096 bytes).
//
// Transacted storages: changes made through a storage opened or created with
// kStgmTransacted (and through the streams inside it) stay invisible outside
// it until it is committed. Committing a sub-storage publishes its changes to
// its parent; committing the root makes everything committed so far durable
// at once: a commit interrupted at any moment (the process killed, the power
// lost) leaves the file as it was at the previous commit or as the new one,
// never a mix and never unreadable. Streams are always direct: a write is
// seen at once by the storage that holds the stream.
//
// Reading never trusts the file: loops in sector chains, chains that leave
// the file, sizes that disagree, bad directory entries and truncated files
// are reported as kStgEDocFileCorrupt (or kStgEInvalidHeader for a file that
// is not a compound file at all), never a crash or an endless loop.
//
// Element names are Windows-1252 text of 1 to 31 characters without '/',
// '\', ':', '!' or a zero byte, compared without regard to case. Handles are
// independent objects: a stream or sub-storage may outlive the storage it
// came from. Share-exclusive elements: an element that is open cannot be
// opened again (kStgEAccessDenied) until its handle is released. A handle is
// used by one thread at a time; different handles may be used from different
// threads. Releasing a transacted storage (the root too) without committing
// drops its changes, and the handles opened inside it then answer
// kStgEReverted.
//
// One open root per file: opening takes an advisory lock on the side file
// "<path>.lock" (created beside the file and left there), shared when the
// root is opened for reading only, exclusive otherwise, and held until the
// last handle from that root is released or the process ends. An open that
// conflicts, in this process or another, fails with kStgELockViolation.
// Commits write the whole file anew as "<path>.new" and rename it over the
// file, keeping its permission bits; a file created here is readable and
// writable by its owner only (0600), and so is "<path>.new" until it takes
// the old file's bits. A symbolic link as the file, its ".lock" or its
// ".new" is never followed: opening such a file fails (kStgEAccessDenied),
// and a ".new" found on the way is replaced. A root opened without kStgmTransacted
// writes the file when a handle on it is released after a change, and at
// Commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace platform {

// Open modes, with Windows' values. kStgmCreate on a file replaces an existing
// one; on an element, it replaces an existing element of that name.
enum : uint32_t {
  kStgmRead = 0x0,
  kStgmWrite = 0x1,
  kStgmReadWrite = 0x2,
  kStgmShareExclusive = 0x10,
  kStgmShareDenyWrite = 0x20,
  kStgmShareDenyNone = 0x40,
  kStgmCreate = 0x1000,
  kStgmTransacted = 0x10000,
};

constexpr HRESULT kStgEInvalidFunction = MakeHResult(0x80030001);
constexpr HRESULT kStgEFileNotFound = MakeHResult(0x80030002);
constexpr HRESULT kStgEPathNotFound = MakeHResult(0x80030003);
constexpr HRESULT kStgEAccessDenied = MakeHResult(0x80030005);
constexpr HRESULT kStgEInsufficientMemory = MakeHResult(0x80030008);
constexpr HRESULT kStgEWriteFault = MakeHResult(0x8003001D);
constexpr HRESULT kStgEReadFault = MakeHResult(0x8003001E);
constexpr HRESULT kStgEShareViolation = MakeHResult(0x80030020);
constexpr HRESULT kStgELockViolation = MakeHResult(0x80030021);
constexpr HRESULT kStgEFileAlreadyExists = MakeHResult(0x80030050);
constexpr HRESULT kStgEInvalidParameter = MakeHResult(0x80030057);
constexpr HRESULT kStgEMediumFull = MakeHResult(0x80030070);
constexpr HRESULT kStgEInvalidHeader = MakeHResult(0x800300FB);
constexpr HRESULT kStgEInvalidName = MakeHResult(0x800300FC);
constexpr HRESULT kStgEReverted = MakeHResult(0x80030102);
constexpr HRESULT kStgEDocFileCorrupt = MakeHResult(0x80030109);

enum class StgType : uint32_t { kStorage = 1, kStream = 2, kRoot = 5 };

struct StatStg {
  std::string name;
  StgType type = StgType::kStream;
  uint64_t size = 0;  // streams only
};

enum class SeekOrigin { kSet = 0, kCurrent = 1, kEnd = 2 };

struct Element;

// A root's commit as TakeCommit took it, for WriteCommit to write: a copy
// of the tree whose streams share their bytes with the live ones until
// those change.
struct CommitImage {
  std::shared_ptr<const Element> tree;
  uint64_t sequence = 0;  // the order of taking; 0: nothing to write
};

class Stream {
 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to `count` bytes at the seek pointer and advances it. *read gets
  // the number read: fewer than asked (even 0) at the end of the stream,
  // which is no error. read may be null.
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read);
  // Writes at the seek pointer, growing the stream as needed (zero-filled
  // when the pointer lies beyond the end). A stream holds at most
  // 0xFFFFFFFF bytes: beyond that, kStgEMediumFull. written may be null.
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written);
  // Moves the seek pointer; a position before 0 is kStgEInvalidFunction.
  // new_position may be null.
  HRESULT Seek(int64_t move, SeekOrigin origin, uint64_t* new_position);
  // Cuts or extends (with zeros) the stream; the seek pointer is unchanged.
  // kStgEMediumFull beyond 0xFFFFFFFF bytes.
  HRESULT SetSize(uint64_t size);
  HRESULT Stat(StatStg* stat);

  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class Storage {
 public:
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Creates a compound file. Without kStgmCreate an existing file is
  // kStgEFileAlreadyExists. With kStgmTransacted nothing reaches the file
  // until Commit (the file exists, empty of elements, from the start).
  static HRESULT CreateFile(const std::string& path, uint32_t mode, std::unique_ptr<Storage>* root);
  // Opens a compound file: kStgEFileNotFound when missing,
  // kStgEInvalidHeader when not a compound file, kStgEDocFileCorrupt when
  // its structure cannot be trusted.
  static HRESULT OpenFile(const std::string& path, uint32_t mode, std::unique_ptr<Storage>* root);

  // Storages nest at most 256 deep below the root; deeper is
  // kStgEInvalidFunction (files nested deeper are kStgEDocFileCorrupt).
  HRESULT CreateStorage(const std::string& name, uint32_t mode, std::unique_ptr<Storage>* storage);
  // kStgEFileNotFound when there is no storage of that name.
  HRESULT OpenStorage(const std::string& name, uint32_t mode, std::unique_ptr<Storage>* storage);
  HRESULT CreateStream(const std::string& name, uint32_t mode, std::unique_ptr<Stream>* stream);
  // kStgEFileNotFound when there is no stream of that name.
  HRESULT OpenStream(const std::string& name, uint32_t mode, std::unique_ptr<Stream>* stream);

  // Removes an element (a storage with everything in it). kStgEFileNotFound
  // when missing; kStgEAccessDenied while it is open.
  HRESULT DestroyElement(const std::string& name);
  // kStgEFileAlreadyExists when new_name is taken.
  HRESULT RenameElement(const std::string& old_name, const std::string& new_name);
  // The elements in the order the file keeps them: shorter names first.
  HRESULT EnumElements(std::vector<StatStg>* elements);
  // The root's name is the file's path.
  HRESULT Stat(StatStg* stat);

  // Publishes this transacted storage's changes to its parent, or, for the
  // root, writes everything committed into it to the file atomically and
  // durably. S_OK with nothing to do for a direct storage.
  HRESULT Commit();
  // The root's Commit in two steps, so that a caller holds its own locks
  // only while the tree is taken, not while the file is made and written (a
  // root opened without kStgmTransacted writes at TakeCommit and takes
  // nothing). TakeCommit takes everything committed into the root now, at
  // the cost of a pointer per 4 KiB of stream; WriteCommit makes it the
  // file, atomically and durably, while the storages go on changing. The file never goes back: an
  // image taken before the one the file holds is not written (S_OK, its
  // changes are in the file). kStgEInvalidFunction on a sub-storage.
  HRESULT TakeCommit(CommitImage* image);
  HRESULT WriteCommit(const CommitImage& image);
  // Drops this transacted storage's changes since its last commit.
  HRESULT Revert();

  struct Impl;
  explicit Storage(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
