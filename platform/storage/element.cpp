/*
 * Builds and walks the in-memory tree of elements. Make and Rename keep each element's stored
 * UTF-16 name and its Windows-1252 form in step, and Find looks up a child without regard to case.
 * The free functions copy a subtree, mark a subtree gone for its handles, or list a storage's
 * children in file order.
 */
#include "platform/storage/element.h"

#include <algorithm>

#include "platform/storage/element_name.h"
#include "platform/text/codepage.h"

namespace platform {

std::shared_ptr<Element> Element::Make(StgType type, std::u16string disk_name) {
  auto element = std::make_shared<Element>();
  element->type = type;
  // Going through Rename sets both names at once, so no element is made with name and disk_name
  // out of step.
  element->Rename(std::move(disk_name));
  return element;
}

void Element::Rename(std::u16string new_disk_name) {
  // The Windows-1252 form is derived before disk_name takes the moved string; the other order
  // would convert an emptied string.
  name = DiskNameToAnsi(new_disk_name);
  disk_name = std::move(new_disk_name);
}

std::vector<std::shared_ptr<Element>>::iterator Element::Find(std::string_view wanted) {
  return std::find_if(children.begin(), children.end(),
                      [&](const auto& child) { return AnsiEqualNoCase(child->name, wanted); });
}

std::shared_ptr<Element> CopyTree(const Element& element) {
  // Make leaves open and gone false, so no handle is on the copy, whatever was on the original.
  auto copy = Element::Make(element.type, element.disk_name);
  copy->data = element.data;
  copy->children.reserve(element.children.size());
  for (const auto& child : element.children) copy->children.push_back(CopyTree(*child));
  return copy;
}

void MarkGone(Element& element) {
  element.gone = true;
  for (const auto& child : element.children) MarkGone(*child);
}

std::vector<const Element*> SortedChildren(const Element& storage) {
  std::vector<const Element*> sorted;
  sorted.reserve(storage.children.size());
  for (const auto& child : storage.children) sorted.push_back(child.get());
  std::sort(sorted.begin(), sorted.end(), [](const Element* a, const Element* b) {
    // Sorting uses the stored names, not the Windows-1252 forms, so names that read alike still
    // take their file order.
    return CompareDiskNames(a->disk_name, b->disk_name) < 0;
  });
  return sorted;
}

}  // namespace platform
