/*
 * Implements Storage handles on one SharedFile's element tree, with every operation run under the
 * file's mutex through Locked. A direct sub-storage works on its element in the parent's tree. A
 * transacted one works on a private copy that Commit publishes into that element and Revert copies
 * again. A root commit is split in two: TakeCommit copies and numbers the tree under the mutex,
 * and WriteCommit serializes it under write_mutex alone, skipping images older than the one
 * already written. Elements are held exclusively through their open flag, and replaced or
 * discarded elements are marked gone so their handles answer kStgEReverted.
 */
#include <algorithm>
#include <mutex>
#include <new>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_writer.h"
#include "platform/storage/element_name.h"
#include "platform/storage/handles.h"
#include "platform/text/codepage.h"

namespace platform {
namespace {

HRESULT OpenRoot(const std::string& path, uint32_t mode, bool create, std::unique_ptr<Storage>* root) {
  if (!create && !StorageFile::Exists(path)) return kStgEFileNotFound;
  auto shared = std::make_shared<SharedFile>();
  // Creating always needs write access, whatever the mode asks.
  bool writable = create || WantsWrite(mode);
  HRESULT hr = StorageFile::Lock(path, writable, &shared->file);
  if (FAILED(hr)) return hr;
  if (!create) {
    hr = shared->Load(&shared->tree);
  } else if (!(mode & kStgmCreate) && StorageFile::Exists(path)) {
    hr = kStgEFileAlreadyExists;
  } else {
    shared->tree = Element::Make(StgType::kRoot, u"Root Entry");
    hr = shared->Save();
  }
  if (FAILED(hr)) return hr;
  // Without kStgmTransacted, changes reach the file whenever a handle is released; with it, only a
  // root Commit writes them.
  shared->direct = !(mode & kStgmTransacted);
  auto impl = std::make_unique<Storage::Impl>();
  impl->file = shared;
  impl->element = shared->tree;
  impl->root = true;
  impl->transacted = !shared->direct;
  impl->writable = writable;
  *root = std::make_unique<Storage>(std::move(impl));
  return S_OK;
}

// Checks that `name` may be created in `parent` and removes the element it
// replaces.
HRESULT MakeRoom(Storage::Impl& parent, const std::string& name, uint32_t mode) {
  // Access is checked first, then the name, then a clash. An existing element is replaced only
  // with kStgmCreate and only when no handle holds it, and it is marked gone before it is erased.
  if (!parent.writable) return kStgEAccessDenied;
  if (!IsValidElementName(name)) return kStgEInvalidName;
  auto it = parent.element->Find(name);
  if (it == parent.element->children.end()) return S_OK;
  if (!(mode & kStgmCreate)) return kStgEFileAlreadyExists;
  if ((*it)->open) return kStgEAccessDenied;
  MarkGone(**it);
  parent.element->children.erase(it);
  return S_OK;
}

std::shared_ptr<Element> AddChild(Storage::Impl& parent, StgType type, const std::string& name) {
  auto child = Element::Make(type, AnsiToDiskName(name));
  parent.element->children.push_back(child);
  // Marking the file dirty is what lets a direct root save this child when a handle is released.
  parent.file->dirty = true;
  return child;
}

// The child of that type and name that may be opened with `mode`. Names
// another writer stored outside Windows-1252 may read alike, so the type
// is part of the search.
HRESULT FindToOpen(Storage::Impl& parent, const std::string& name, StgType type, uint32_t mode,
                   std::shared_ptr<Element>* child) {
  auto& children = parent.element->children;
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return c->type == type && AnsiEqualNoCase(c->name, name); });
  if (it == children.end()) return kStgEFileNotFound;
  // An element held by any handle is refused whatever the mode, and a write mode is refused under
  // a read-only parent.
  if ((*it)->open || (WantsWrite(mode) && !parent.writable)) return kStgEAccessDenied;
  *child = *it;
  return S_OK;
}

// A transacted child works on a private copy and keeps the original as published. Either way the
// original is marked open, so no second handle opens it until the destructor clears the flag.
std::unique_ptr<Storage> StorageOn(const Storage::Impl& parent, std::shared_ptr<Element> element, uint32_t mode) {
  auto impl = std::make_unique<Storage::Impl>();
  impl->file = parent.file;
  impl->transacted = (mode & kStgmTransacted) != 0;
  impl->writable = WantsWrite(mode);
  impl->depth = parent.depth + 1;
  // The copy is taken before `element` is moved from below.
  if (impl->transacted) impl->element = CopyTree(*element);
  element->open = true;
  (impl->transacted ? impl->published : impl->element) = std::move(element);
  return std::make_unique<Storage>(std::move(impl));
}

std::unique_ptr<Stream> StreamOn(const Storage::Impl& parent, std::shared_ptr<Element> element, uint32_t mode) {
  auto impl = std::make_unique<Stream::Impl>();
  impl->file = parent.file;
  impl->writable = WantsWrite(mode);
  element->open = true;
  impl->element = std::move(element);
  return std::make_unique<Stream>(std::move(impl));
}

}  // namespace

Storage::Storage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Storage::~Storage() {
  std::shared_ptr<SharedFile> file = impl_->file;
  std::lock_guard lock(file->mutex);
  if (impl_->root) {
    // Whatever a transacted root did not commit is lost, with every handle on it.
    if (impl_->transacted) MarkGone(*file->tree);
  } else if (impl_->transacted) {
    // A transacted sub-storage frees its published element and discards its private copy, marking
    // it gone for any handles opened inside it.
    impl_->published->open = false;
    MarkGone(*impl_->element);
  } else {
    impl_->element->open = false;
  }
  // `file` was copied out first so the SharedFile outlives impl_. HandleReleased then runs still
  // under the lock, so a direct root's save cannot race another handle.
  impl_.reset();
  file->HandleReleased();
}

HRESULT Storage::CreateFile(const std::string& path, uint32_t mode, std::unique_ptr<Storage>* root) {
  return OpenRoot(path, mode, true, root);
}

HRESULT Storage::OpenFile(const std::string& path, uint32_t mode, std::unique_ptr<Storage>* root) {
  return OpenRoot(path, mode, false, root);
}

// The new handle is handed over only after the mutex is released: the
// caller's old handle, which the hand-over releases, may need it.
HRESULT Storage::CreateStorage(const std::string& name, uint32_t mode, std::unique_ptr<Storage>* storage) {
  std::unique_ptr<Storage> made;
  HRESULT hr = Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    // The root has depth 0 and its child depth 1, so a storage of depth 256 can hold no further
    // storage.
    if (impl_->depth >= kMaxStorageDepth) return kStgEInvalidFunction;
    HRESULT room = MakeRoom(*impl_, name, mode);
    // AddChild runs only when MakeRoom succeeds, so a refused name or access leaves the tree
    // unchanged.
    if (SUCCEEDED(room)) made = StorageOn(*impl_, AddChild(*impl_, StgType::kStorage, name), mode);
    return room;
  });
  if (SUCCEEDED(hr)) *storage = std::move(made);
  return hr;
}

HRESULT Storage::OpenStorage(const std::string& name, uint32_t mode, std::unique_ptr<Storage>* storage) {
  std::unique_ptr<Storage> opened;
  HRESULT hr = Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    std::shared_ptr<Element> child;
    HRESULT found = FindToOpen(*impl_, name, StgType::kStorage, mode, &child);
    if (SUCCEEDED(found)) opened = StorageOn(*impl_, std::move(child), mode);
    return found;
  });
  if (SUCCEEDED(hr)) *storage = std::move(opened);
  return hr;
}

HRESULT Storage::CreateStream(const std::string& name, uint32_t mode, std::unique_ptr<Stream>* stream) {
  std::unique_ptr<Stream> made;
  HRESULT hr = Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    HRESULT room = MakeRoom(*impl_, name, mode);
    if (SUCCEEDED(room)) made = StreamOn(*impl_, AddChild(*impl_, StgType::kStream, name), mode);
    return room;
  });
  if (SUCCEEDED(hr)) *stream = std::move(made);
  return hr;
}

HRESULT Storage::OpenStream(const std::string& name, uint32_t mode, std::unique_ptr<Stream>* stream) {
  std::unique_ptr<Stream> opened;
  HRESULT hr = Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    std::shared_ptr<Element> child;
    HRESULT found = FindToOpen(*impl_, name, StgType::kStream, mode, &child);
    if (SUCCEEDED(found)) opened = StreamOn(*impl_, std::move(child), mode);
    return found;
  });
  if (SUCCEEDED(hr)) *stream = std::move(opened);
  return hr;
}

HRESULT Storage::DestroyElement(const std::string& name) {
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    if (!impl_->writable) return kStgEAccessDenied;
    auto& children = impl_->element->children;
    auto it = impl_->element->Find(name);
    if (it == children.end()) return kStgEFileNotFound;
    if ((*it)->open) return kStgEAccessDenied;
    // Only the element itself is checked for a handle; MarkGone reaches handles anywhere beneath
    // it.
    MarkGone(**it);
    children.erase(it);
    impl_->file->dirty = true;
    return S_OK;
  });
}

HRESULT Storage::RenameElement(const std::string& old_name, const std::string& new_name) {
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    if (!impl_->writable) return kStgEAccessDenied;
    if (!IsValidElementName(new_name)) return kStgEInvalidName;
    auto& children = impl_->element->children;
    auto it = impl_->element->Find(old_name);
    if (it == children.end()) return kStgEFileNotFound;
    auto taken = impl_->element->Find(new_name);
    // Finding the element itself under the new name is allowed, so a name can change only in case,
    // for example from "data" to "Data".
    if (taken != children.end() && taken != it) return kStgEFileAlreadyExists;
    if ((*it)->open) return kStgEAccessDenied;
    (*it)->Rename(AnsiToDiskName(new_name));
    impl_->file->dirty = true;
    return S_OK;
  });
}

HRESULT Storage::EnumElements(std::vector<StatStg>* elements) {
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    elements->clear();
    // Elements come out in file order, not in the order they were added.
    for (const Element* child : SortedChildren(*impl_->element))
      elements->push_back({child->name, child->type, child->data.size()});
    return S_OK;
  });
}

HRESULT Storage::Stat(StatStg* stat) {
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    // The root reports the file's path as its name.
    if (impl_->root)
      *stat = {impl_->file->file->path(), StgType::kRoot, 0};
    else
      *stat = {impl_->element->name, StgType::kStorage, 0};
    return S_OK;
  });
}

HRESULT Storage::Commit() {
  // Splitting the root's commit lets serialization and the file write run without the tree's
  // mutex.
  if (impl_->root) {
    CommitImage image;
    HRESULT hr = TakeCommit(&image);
    return FAILED(hr) ? hr : WriteCommit(image);
  }
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    // Direct or read-only sub-storages have nothing to publish, so they succeed without change.
    if (!impl_->writable || !impl_->transacted) return S_OK;
    // A second copy is published so that this handle goes on working on its own copy afterwards.
    std::shared_ptr<Element> copy = CopyTree(*impl_->element);
    // Handles left on the parent's old elements must not write into nothing.
    for (const auto& child : impl_->published->children) MarkGone(*child);
    // Only the children are replaced; the published element keeps its identity, names and open
    // flag.
    impl_->published->children = std::move(copy->children);
    impl_->file->dirty = true;
    return S_OK;
  });
}

HRESULT Storage::TakeCommit(CommitImage* image) {
  *image = {};
  if (!impl_->root) return kStgEInvalidFunction;
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    if (!impl_->writable) return S_OK;
    // A direct root saves here and leaves sequence 0, which WriteCommit ignores; a read-only root
    // also leaves 0, without saving.
    if (impl_->file->direct) return impl_->file->Save();
    image->tree = CopyTree(*impl_->file->tree);
    image->sequence = ++impl_->file->images_taken;
    return S_OK;
  });
}

HRESULT Storage::WriteCommit(const CommitImage& image) {
  if (!impl_->root) return kStgEInvalidFunction;
  if (image.sequence == 0) return S_OK;
  SharedFile& file = *impl_->file;
  std::lock_guard lock(file.write_mutex);
  // An image no newer than the last one written is dropped. If image 4 was written first, image 3
  // then returns S_OK without touching the file, so the file never goes back to an older state.
  if (image.sequence <= file.image_written) return S_OK;
  HRESULT hr;
  try {
    hr = file.file->Replace(SerializeCompoundFile(*image.tree));
  } catch (const std::bad_alloc&) {
    hr = kStgEInsufficientMemory;
  }
  // image_written advances only on success, so after a failed write an older image can still be
  // written.
  if (SUCCEEDED(hr)) file.image_written = image.sequence;
  return hr;
}

HRESULT Storage::Revert() {
  // A reload must not be overtaken by the write of an image taken before it.
  std::unique_lock<std::mutex> writes;
  // Only the root takes write_mutex, and before the file's mutex, in the order SharedFile
  // requires.
  if (impl_->root) writes = std::unique_lock(impl_->file->write_mutex);
  return Locked(*impl_->file, [&] {
    if (impl_->Reverted()) return kStgEReverted;
    // A direct handle has nothing to undo.
    if (!impl_->transacted) return S_OK;
    std::shared_ptr<Element> fresh;
    if (impl_->root) {
      // The root reloads the last commit from the file; a sub-storage copies its published element
      // again.
      HRESULT hr = impl_->file->Load(&fresh);
      if (FAILED(hr)) return hr;
      impl_->file->tree = fresh;
      impl_->file->dirty = false;
    } else {
      fresh = CopyTree(*impl_->published);
    }
    // The discarded working tree is marked gone, so handles opened under it answer kStgEReverted.
    MarkGone(*impl_->element);
    impl_->element = std::move(fresh);
    return S_OK;
  });
}

}  // namespace platform
