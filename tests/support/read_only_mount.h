// A folder made read-only for one process and the programs it starts: the process enters a mount
// namespace of its own (as root, or in a user namespace of its own where the system allows that)
// and mounts the folder over itself read-only. Nothing outside the process sees the change; it
// goes with the process. Call it in a child process (after fork), before it starts threads.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

namespace detail {
inline bool writeWhole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}
}  // namespace detail

// "" once `folder` is read-only for this process, else why it could not be made so.
inline std::string MakeFolderReadOnlyHere(const std::filesystem::path& folder) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    detail::writeWhole("/proc/self/setgroups", "deny");
    if (!detail::writeWhole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !detail::writeWhole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return "the user namespace's identity could not be set";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts could not be made private: ") + std::strerror(errno);
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("the folder could not be bound: ") + std::strerror(errno);
  if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return std::string("the folder could not be made read-only: ") + std::strerror(errno);
  return "";
}

}  // namespace testsupport
