// The Windows folders below a data root.
#include "platform/common/folders.h"

namespace vlm::sys {
namespace {

std::string joined(const std::string& folder, const std::string& name) {
  // A folder that already ends in either separator gets no second one.
  if (folder.empty() || folder.back() == kSeparator || folder.back() == kForeignSeparator)
    return folder + name;
  return folder + kSeparator + name;
}

}  // namespace

std::string folderBelowRoot(const std::string& root, Folder folder) {
  // Without this return, joined would give a relative name such as "Windows", looked up below the
  // current directory.
  if (root.empty()) return "";
  switch (folder) {
    case Folder::UserAppData:
      return joined(root, "Users/" + loginName() + "/AppData/Roaming");
    case Folder::CommonAppData:
      return joined(root, "ProgramData");
    case Folder::ProgramFiles:
      return joined(root, "Program Files");
    case Folder::ProgramFilesX86:
      return joined(root, "Program Files (x86)");
    case Folder::SystemRoot:
      return joined(root, "Windows");
    case Folder::DriveRoot:
      return root;
  }
  // A Folder value that no case names gets the same empty text as an empty root.
  return "";
}

}  // namespace vlm::sys
