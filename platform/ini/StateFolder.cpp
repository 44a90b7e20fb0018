/*
 * Finds, makes and checks one user's state folder. Open and OpenExisting build the same path from
 * stateHome and both end in openMade, where the owner and mode are tested. Open also keeps the
 * list of folders it had to make, which RemoveIfEmpty later walks backwards.
 */
#include "ini/StateFolder.h"

#include "ini/FilePlace.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The base folder of the user's state, as the XDG base directories name
// it: a relative XDG_STATE_HOME is to be ignored.
String stateHome()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    // Without an absolute HOME, the home folder comes from the password entry of the effective
    // user.
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        throw FileFailure{"no home folder is known for XDG_STATE_HOME's default", 0};
    return String(home) + "/.local/state";
}

// Makes each missing folder of path, from the root on, with mode 0700,
// and returns those it made.
std::vector<String> makeFolders(const String& path)
{
    std::vector<String> made;
    // For "/a/b" the slash found at 2 gives "/a"; the next search finds none, so substr takes the
    // whole path and the loop ends after it.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const String folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) == 0)
            made.push_back(folder);
        else if (errno != EEXIST)
            ThrowSystemFailure("mkdir", errno);
        if (slash == String::npos)
            return made;
    }
}

} // namespace

StateFolder StateFolder::Open()
{
    const String path = stateHome() + "/itemlist";
    std::vector<String> made = makeFolders(path);
    StateFolder folder = openMade(path);
    folder.made_ = std::move(made);
    return folder;
}

std::optional<StateFolder> StateFolder::OpenExisting()
{
    const String path = stateHome() + "/itemlist";
    struct stat status {};
    // lstat sees a dangling link as present, so such a link goes on to openMade and is refused
    // there.
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    return openMade(path);
}

StateFolder StateFolder::openMade(const String& path)
{
    // The tests below go through this descriptor, so they hold for the folder opened, whatever the
    // path names later.
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        ThrowSystemFailure("open", errno);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        ThrowSystemFailure("fstat", errno);
    if (status.st_uid != ::geteuid())
        throw FileFailure{"the folder \"" + path + "\" belongs to user " + std::to_string(status.st_uid)
                              + ", not to this one",
                          EPERM};
    // The mask keeps the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw FileFailure{"other users may enter the folder \"" + path + "\" (mode " + mode + ", not 0700)", EPERM};
    }
    return StateFolder(std::move(folder), path);
}

void StateFolder::RemoveIfEmpty() const
{
    // rmdir removes an empty folder only; one that another run has put a
    // file into since stays.
    if (::rmdir(path_.c_str()) != 0)
        return;
    // Deepest first, since a parent is empty only once its child is gone; path_ itself went above.
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
        if (*folder != path_ && ::rmdir(folder->c_str()) != 0)
            return;
}

void StateFolder::Sync() const
{
    if (::fsync(folder_.get()) != 0)
        ThrowSystemFailure("fsync", errno);
}

String StateFolder::KeyOf(const String& settingsPath)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(XXH3_64bits(settingsPath.data(), settingsPath.size())));
    return hex;
}
