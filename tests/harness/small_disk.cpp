/*
 * Makes a tmpfs of a given size in a short-lived child process and passes one open file on it back
 * to the test. The namespaces are changed in the child alone, so the test's own view of mounts and
 * users stays as it was. The child reports through its exit status whether it succeeded, and the
 * parent reads the descriptor from a socket pair only after a status of 0.
 */
#include "small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test {

namespace {

// One byte, and room for the one file descriptor that SCM_RIGHTS carries.
struct FdMessage {
    // The header points at this object's own members, which is why it cannot be copied: a copy's
    // header would still point into the original.
    FdMessage()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = room.data();
        header.msg_controllen = room.size();
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
    ~FdMessage() = default;

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> room{};
    msghdr header{};
};

// In a child that then ends: mounts the file system, opens the file and
// hands it over on `to`. Its status is 0, or the errno of the step that
// failed.
[[noreturn]] void make_small_disk(std::size_t size, int to)
{
    // The ids are read before unshare(), because in a new user namespace they show as the overflow
    // id until the maps are written.
    const bool root = geteuid() == 0;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        _exit(errno);
    }
    if (!root) {
        // The same user inside as outside, so that what it opens is its own.
        const std::string maps[][2] = {
            {"/proc/self/setgroups", "deny"},
            {"/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"},
            {"/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"}};
        for (const auto& map : maps) {
            const int fd = open(map[0].c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || write(fd, map[1].data(), map[1].size()) < 0) {
                _exit(errno);
            }
            close(fd);
        }
    }
    std::string dir = "/tmp/status-feed-disk-XXXXXX";
    // Making the mounts private first keeps the tmpfs from spreading to the namespace outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdtemp(dir.data()) == nullptr) {
        _exit(errno);
    }
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    const int mounted = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str());
    // Saved at once, as the calls below may change errno before it is reported. It predates the
    // open, so a failed open is reported as EIO.
    const int error = errno;
    const int fd =
        mounted == 0 ? open((dir + "/file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
    // The open file keeps the file system busy, so a plain unmount would fail. Detaching removes
    // it from the tree while the descriptor keeps it alive, and the directory can then be removed.
    umount2(dir.c_str(), MNT_DETACH);
    rmdir(dir.c_str());
    if (fd < 0) {
        _exit(mounted == 0 ? EIO : error);
    }
    FdMessage message;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    // The queued message holds its own reference to the file, so the file outlives this process.
    _exit(sendmsg(to, &message.header, 0) == 1 ? 0 : errno);
}

}  // namespace

std::optional<Fd> file_on_small_disk(std::size_t size, Reason& why_not)
{
    Channel ends = socket_pair(SOCK_DGRAM);
    const pid_t maker = fork();
    if (maker < 0) {
        fail_with_errno("fork");
    }
    if (maker == 0) {
        make_small_disk(size, ends.write.get());
    }
    int status = 0;
    waitpid(maker, &status, 0);
    // This must precede recvmsg(): a maker that failed has sent nothing, and the parent still
    // holds the write end, so the receive would wait forever.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why_not =
            Reason{std::string("making a file system of its own needs root or user "
                               "namespaces: run the suite as root, or allow unprivileged "
                               "user namespaces: ") +
                       (WIFEXITED(status) ? std::strerror(WEXITSTATUS(status)) : "the maker died"),
                   true};
        return std::nullopt;
    }
    FdMessage message;
    if (recvmsg(ends.read.get(), &message.header, MSG_CMSG_CLOEXEC) != 1) {
        fail_with_errno("recvmsg");
    }
    const cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    int fd = -1;
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS) {
        throw std::runtime_error("the small file system's file did not arrive");
    }
    std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
    return Fd(fd);
}

}  // namespace test
