// This file defines read() in libc's place (below); a hardened build's
// fortified headers would define an inline read() of their own.
#undef _FORTIFY_SOURCE

#include "core/Exception.h"
#include "ini/IniFile.h"
#include "ini/IniText.h"
#include "ini/SaveNotDurable.h"
#include "ini/InPlaceBackup.h"
#include "support/ChildProcess.h"
#include "support/CutShortSave.h"
#include "support/Files.h"
#include "support/StateHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <acl/libacl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Two libc calls that some file systems fail, made to fail on demand, and
// a read of a file that another program cuts short: the test program's own
// definitions take the place of libc's for the code under test, which is
// not changed for them.
namespace brokenCalls {
bool noFallocate = false; // fallocate: EOPNOTSUPP, as on NFSv3 or an old ZFS
bool folderSyncFails = false; // fsync of a folder: EIO
off_t readEndsAt = -1; // read: a file ends at this offset, where it is not -1
bool renameBusy = false; // renameat: EBUSY, as onto a file mounted on its own
} // namespace brokenCalls

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (brokenCalls::renameBusy) {
        errno = EBUSY;
        return -1;
    }
    using Call = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat"));
    return real(fromFolder, from, toFolder, to);
}

extern "C" ssize_t read(int fd, void* out, size_t n)
{
    using Call = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "read"));
    if (brokenCalls::readEndsAt >= 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0)
            n = std::min<size_t>(n, static_cast<size_t>(std::max<off_t>(brokenCalls::readEndsAt - at, 0)));
    }
    return real(fd, out, n);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len)
{
    if (brokenCalls::noFallocate) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using Call = int (*)(int, int, off_t, off_t);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fallocate"));
    return real(fd, mode, offset, len);
}

extern "C" int fsync(int fd)
{
    struct stat status {};
    if (brokenCalls::folderSyncFails && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    using Call = int (*)(int);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

using namespace std::string_literals;
using testchild::ChildReport;
using testchild::runInChild;

const String section = "Last Used Items";
const String key = "String";

mode_t modeOf(const String& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    return status.st_mode & 07777;
}

constexpr uid_t nobody = 65534;

// The size of the pieces the file is read in.
constexpr std::size_t piece = 1 << 20;

// A value of three pieces, with an item every 9 bytes.
String threePiecesOfItems()
{
    String value(3 * piece, 'v');
    for (std::size_t i = 0; i < value.size(); i += 9)
        value[i] = ';';
    return value;
}

// Root passes every permission check, so permission cases run as the user
// nobody when the tests run as root, with stateHome as the home of their
// state. Returns false when folder cannot be reached as that user.
bool becomeUnprivileged(const String& folder, const String& stateHome)
{
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        return false;
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    return ::geteuid() != 0 && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

class IniFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.Path();
        settings = folder + "/itemlist.ini";
        // A state folder is only ever its own user's: the user nobody
        // keeps a home of its own in the test's.
        unprivilegedState = state.Path();
        if (::geteuid() == 0) {
            unprivilegedState += "/nobody";
            ::chmod(state.Path().c_str(), 0711);
            if (::mkdir(unprivilegedState.c_str(), 0700) != 0 || ::chown(unprivilegedState.c_str(), nobody, nobody) != 0)
                throw std::runtime_error("cannot make a state home for the user nobody");
        }
    }

    bool becomeUnprivileged() const { return ::becomeUnprivileged(folder, unprivilegedState); }

    // What the saves as a user without root rights left in their state
    // folder.
    std::vector<String> keptFiles() const
    {
        std::vector<String> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(unprivilegedState + "/itemlist", missing))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::vector<String> filesInFolder() const
    {
        std::vector<String> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs work as a user without root rights, in a folder that user can
    // reach but not write; skips when that cannot be arranged.
    ChildReport runUnprivilegedInReadOnlyFolder(const std::function<String()>& work)
    {
        fs::permissions(folder, fs::perms(0555));
        ChildReport report;
        try {
            report = runInChild([this] { return becomeUnprivileged(); }, work);
        } catch (...) {
            fs::permissions(folder, fs::perms(0755));
            throw;
        }
        fs::permissions(folder, fs::perms(0755));
        return report;
    }

    testfiles::TempFolder dir;
    StateHome state;
    String folder;
    String settings;
    String unprivilegedState;
};

#define SKIP_UNLESS_RAN(report)                                                              \
    if (!(report).ran)                                                                       \
    GTEST_SKIP() << "needs a user without root rights who can reach " << folder              \
                 << ": cannot switch to uid " << nobody << " or it cannot enter the folder"

TEST_F(IniFileTest, MissingFileGivesTheDefaultAndIsNotCreated)
{
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, "fallback"), "fallback");
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(IniFileTest, MissingSectionOrKeyGivesTheDefault)
{
    testfiles::write(settings, "[Other]\nString=x\n[Last Used Items]\nOther=y\n");
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, "fallback"), "fallback");
}

TEST_F(IniFileTest, WriteCreatesTheFileWithTheSectionAndTheKey)
{
    TIniFile(settings).WriteString(section, key, "alpha;beta");
    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=alpha;beta\n");
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, ""), "alpha;beta");
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

TEST_F(IniFileTest, EmptyListIsTheKeyAndEqualsSignAlone)
{
    TIniFile(settings).WriteString(section, key, "");
    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=\n");
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, "fallback"), "");

    TIniFile(settings).WriteString(section, key, "a");
    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=a\n");
}

TEST_F(IniFileTest, WriteKeepsEveryOtherByteOfTheFile)
{
    for (const char* name : {"other_sections", "bom", "crlf_endings", "no_final_newline"}) {
        testfiles::write(settings, testfiles::read(testfiles::dataFile(String(name) + ".ini")));
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        EXPECT_EQ(testfiles::read(settings), testfiles::read(testfiles::dataFile(String(name) + ".expected.ini")))
            << name;
    }
}

TEST_F(IniFileTest, BytesThatAreNotUtf8ComeBackByteForByte)
{
    const String value = "caf\xe9;\xa0nbsp\xa0;\x7f;\xff\xfe";
    testfiles::write(settings, "; r\xe9sum\xe9\n");
    TIniFile(settings).WriteString(section, key, value);
    EXPECT_EQ(testfiles::read(settings), "; r\xe9sum\xe9\n[Last Used Items]\nString=" + value + "\n");
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, ""), value);
}

TEST_F(IniFileTest, ValueOfSeveralMegabytesComesBack)
{
    String value(5 << 20, 'v');
    for (std::size_t i = 0; i < value.size(); i += 11)
        value[i] = ';';
    TIniFile(settings).WriteString(section, key, value);
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, ""), value);
}

// The file is read a mebibyte at a time; the value is found the same
// wherever it and its line's end lie against those pieces, and where the
// first piece does not tell where it begins.
TEST_F(IniFileTest, ValueComesBackWhereverItLiesInTheFile)
{
    const String header = "[Last Used Items]\r\nString=";
    // A comment line that brings what follows it to at.
    const auto fillTo = [](std::size_t at) {
        String line(at, 'c');
        line.front() = '#';
        line.back() = '\n';
        return line;
    };
    const String value = threePiecesOfItems();
    const struct {
        const char* name;
        String text;
    } rows[] = {
        {"in the first piece", header + "a;b \r\nNext=1\r\n"},
        {"running past the first piece", header + value + "\r\nNext=1\r\n"},
        {"ending at a piece's end", header + value.substr(0, 2 * piece - header.size()) + "\r\nNext=1\n"},
        {"ending in blanks across a piece's end", header + value.substr(0, 2 * piece - header.size() - 2) + " \t \t\n"},
        {"to the end of the file", header + value},
        {"beginning at the first piece's last byte", fillTo(piece - header.size() - 1) + header + value},
        {"beginning past the first piece", fillTo(piece - header.size()) + header + value},
        {"behind a line longer than the first piece", fillTo(piece + 5) + header + "a;b\n"},
        {"missing past the first piece", fillTo(2 * piece) + "[Last Used Items]\nOther=1\n"},
        {"followed by more than a piece", header + "a;b\nOther=" + value + "\n"},
    };
    for (const auto& row : rows) {
        testfiles::write(settings, row.text);
        const std::optional<std::string_view> expected = IniText::Find(row.text, section, key);
        EXPECT_EQ(TIniFile(settings).ReadString(section, key, "fallback"), expected ? String(*expected) : "fallback")
            << row.name;
    }
}

// A file cut short by another program while it is read is read as far as
// it goes: the value is what that much of the file holds.
TEST_F(IniFileTest, FileCutShortWhileReadGivesTheValueOfWhatWasRead)
{
    const String header = "[Last Used Items]\nString=";
    const String value = threePiecesOfItems();
    const String behindALongLine = "#" + String(piece + 5, 'c') + "\n" + header + value + "\n";
    const struct {
        const char* name;
        String text;
        std::size_t cut;
    } rows[] = {
        {"within the first piece", header + value + "\n", piece / 2},
        {"at the first piece's end", header + value + "\n", piece},
        {"within a later piece", header + value + "\n", 2 * piece + 7},
        {"before the key", behindALongLine, piece + 3},
        {"after the key, which the first piece does not reach", behindALongLine, 2 * piece},
    };
    for (const auto& row : rows) {
        testfiles::write(settings, row.text);
        const std::optional<std::string_view> expected =
            IniText::Find(std::string_view(row.text).substr(0, row.cut), section, key);
        brokenCalls::readEndsAt = static_cast<off_t>(row.cut);
        const String read = TIniFile(settings).ReadString(section, key, "fallback");
        brokenCalls::readEndsAt = -1;
        EXPECT_EQ(read, expected ? String(*expected) : "fallback") << row.name;
    }
}

// A path whose bytes are not UTF-8, in its folder or in its own name, and
// one a few bytes short of PATH_MAX, whose temporary file beside it would
// have a longer path than the system takes: each is saved where it is
// read.
TEST_F(IniFileTest, PathThatLoadsIsSavedWhereItIsRead)
{
    String deep = folder;
    while (deep.size() < PATH_MAX - 200)
        fs::create_directory(deep += "/" + String(100, 'd'));
    // The file's path 4 bytes short of PATH_MAX, its NUL included.
    fs::create_directory(deep += "/" + String(PATH_MAX - 4 - 13 - 1 - deep.size(), 'e'));
    fs::create_directory(folder + "/caf\xe9");
    for (const String& path : {folder + "/caf\xe9/itemlist.ini", folder + "/caf\xe9.ini", deep + "/itemlist.ini"}) {
        testfiles::write(path, "[Last Used Items]\nString=old\n");
        TIniFile(path).WriteString(section, key, "alpha;beta");
        EXPECT_EQ(testfiles::read(path), "[Last Used Items]\nString=alpha;beta\n") << path.size();
        EXPECT_EQ(TIniFile(path).ReadString(section, key, ""), "alpha;beta") << path.size();
    }
}

TEST_F(IniFileTest, SettingsPathThatIsAFolderFailsToReadAndToWrite)
{
    fs::create_directory(settings);
    try {
        (void)TIniFile(settings).ReadString(section, key, "");
        ADD_FAILURE() << "reading a folder did not throw";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(settings), String::npos) << e.Message;
        EXPECT_NE(e.Message.find("it is a folder, not a regular file"), String::npos) << e.Message;
    }
    try {
        TIniFile(settings).WriteString(section, key, "a");
        ADD_FAILURE() << "writing a folder did not throw";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(settings), String::npos) << e.Message;
    }
    EXPECT_TRUE(fs::is_directory(settings));
    EXPECT_TRUE(fs::is_empty(settings));
}

// A FIFO, a socket or a device at the settings path, directly or through
// a link: the read opens none of them (a FIFO would block the start, an
// endless device feed it without bound), the save replaces none, and each
// failure says what the name holds.
TEST_F(IniFileTest, NameThatHoldsNoRegularFileIsNeitherReadNorReplaced)
{
    const String fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const String socketPath = folder + "/socket";
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* name;
        String target; // what the settings name is, or links to
        bool link;
        const char* says;
    };
    const Case cases[] = {
        {"a FIFO", fifo, false, "it is a named pipe (FIFO), not a regular file"},
        {"a link to a FIFO", fifo, true, "it is a named pipe (FIFO), not a regular file"},
        {"a socket", socketPath, false, "it is a socket, not a regular file"},
        {"a link to an endless device", "/dev/zero", true, "it is a character device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const String path = c.link ? folder + "/link.ini" : c.target;
        if (c.link)
            fs::create_symlink(c.target, path);
        struct stat before {};
        ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
        // Nothing here may block: a child that hangs is ended by its alarm.
        const ChildReport read = runInChild([] { ::alarm(10); return true; },
                                            [&] { return TIniFile(path).ReadString(section, key, "default"); });
        EXPECT_TRUE(read.threw) << read.text;
        EXPECT_NE(read.text.find(c.says), String::npos) << read.text;
        // The save of a name that became such a thing while the program ran.
        if (c.target != "/dev/zero") {
            const ChildReport write = runInChild([] { ::alarm(10); return true; }, [&] {
                TIniFile(path).WriteString(section, key, "alpha");
                return String("written");
            });
            EXPECT_TRUE(write.threw) << write.text;
            EXPECT_NE(write.text.find("Cannot save the settings file \"" + path + "\": "), String::npos) << write.text;
            EXPECT_NE(write.text.find(c.says), String::npos) << write.text;
        }
        struct stat after {};
        ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
        }
        std::error_code ignored;
        fs::remove(folder + "/link.ini", ignored);
    }
    ::close(socketFd);
}

TEST_F(IniFileTest, WriteGoesThroughASymbolicLinkToItsTarget)
{
    fs::create_directory(folder + "/real");
    testfiles::write(folder + "/real/target.ini", "[Other]\nk=v\n");
    fs::create_symlink("real/target.ini", settings);

    TIniFile(settings).WriteString(section, key, "alpha;beta");

    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(settings)));
    EXPECT_EQ(fs::read_symlink(settings), "real/target.ini");
    EXPECT_EQ(testfiles::read(folder + "/real/target.ini"), "[Other]\nk=v\n[Last Used Items]\nString=alpha;beta\n");
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, ""), "alpha;beta");
}

TEST_F(IniFileTest, WriteKeepsTheFilesPermissions)
{
    for (const mode_t mode : {mode_t(0640), mode_t(0600), mode_t(0664)}) {
        testfiles::write(settings, "[Last Used Items]\nString=old\n");
        ::chmod(settings.c_str(), mode);
        TIniFile(settings).WriteString(section, key, "new");
        EXPECT_EQ(modeOf(settings), mode) << std::oct << mode;
        EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=new\n");
    }
}

// As cp -a would: the replaced file keeps the old one's owner and group
// (where the process may give them: as root), its mode, its access
// control list and its extended attributes.
TEST_F(IniFileTest, WriteKeepsWhatMakesTheFileTheUsers)
{
    testfiles::write(settings, "[Last Used Items]\nString=old\n");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(settings.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::chmod(settings.c_str(), 0640), 0);
    const acl_t acl = ::acl_from_text("u::rw-,u:1:r--,g::r--,m::r--,o::---");
    ASSERT_NE(acl, nullptr);
    const bool aclSet = ::acl_set_file(settings.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);
    const bool attributeSet = ::setxattr(settings.c_str(), "user.itemlist.note", "kept", 4, 0) == 0;
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);

    TIniFile(settings).WriteString(section, key, "alpha;beta");

    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=alpha;beta\n");
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (aclSet) {
        const acl_t kept = ::acl_get_file(settings.c_str(), ACL_TYPE_ACCESS);
        ASSERT_NE(kept, nullptr);
        char* text = ::acl_to_any_text(kept, nullptr, ',', 0);
        EXPECT_STREQ(text, "user::rw-,user:daemon:r--,group::r--,mask::r--,other::---");
        ::acl_free(text);
        ::acl_free(kept);
    }
    if (attributeSet) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(settings.c_str(), "user.itemlist.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    if (!root || !aclSet || !attributeSet)
        GTEST_SKIP() << "the owner is checked as root only, the list and attribute where the file system keeps them";
}

// A user who may write another user's file, in a folder they may write,
// cannot give a new file that user: the file is written in place, and
// stays the other user's.
TEST_F(IniFileTest, WriteThatCannotKeepTheOwnerWritesInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as the user nobody a file that root owns";
    testfiles::write(settings, "[Last Used Items]\nString=old\n");
    ::chmod(settings.c_str(), 0666);
    ::chmod(folder.c_str(), 0777);
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);
    const ChildReport report = runInChild([this] { return becomeUnprivileged(); }, [&] {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return String("written");
    });
    ::chmod(folder.c_str(), 0755);
    SKIP_UNLESS_RAN(report);
    EXPECT_FALSE(report.threw) << report.text;
    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=alpha;beta\n");
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
    EXPECT_EQ(keptFiles(), std::vector<String>{});
}

TEST_F(IniFileTest, RefusedValueLeavesTheOldFile)
{
    const String old = "\xef\xbb\xbf[Last Used Items]\r\nString=old\r\n";
    testfiles::write(settings, old);
    try {
        TIniFile(settings).WriteString(section, key, "two\nlines");
        ADD_FAILURE() << "a value with a line break was written";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(settings), String::npos) << e.Message;
    }
    EXPECT_EQ(testfiles::read(settings), old);
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFailsAndCreatesNothing)
{
    const String path = folder + "/missing/itemlist.ini";
    try {
        TIniFile(path).WriteString(section, key, "a");
        ADD_FAILURE() << "the write into a missing folder did not throw";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find(path), String::npos) << e.Message;
    }
    EXPECT_EQ(filesInFolder(), std::vector<String>{});
}

TEST_F(IniFileTest, WriteThatFailsHalfwayLeavesTheOldFileAndNoLeftovers)
{
    const String old = "[Last Used Items]\nString=old\n";
    testfiles::write(settings, old);
    const String big(1 << 20, 'x');
    const ChildReport report = runInChild(
        [] {
            // Files may grow to 64 KiB only: the new content cannot be
            // written whole.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
            TIniFile(settings).WriteString(section, key, big);
            return String("written");
        });
    ASSERT_TRUE(report.ran);
    EXPECT_TRUE(report.threw) << report.text;
    EXPECT_NE(report.text.find(settings), String::npos) << report.text;
    EXPECT_EQ(testfiles::read(settings), old);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

TEST_F(IniFileTest, UnwritableFolderWithWritableFileIsWrittenInPlace)
{
    testfiles::write(settings, "; keep\n[Last Used Items]\nString=old\n");
    ::chmod(settings.c_str(), 0666);
    const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return TIniFile(settings).ReadString(section, key, "");
    });
    SKIP_UNLESS_RAN(report);
    ASSERT_FALSE(report.threw) << report.text;
    EXPECT_EQ(report.text, "alpha;beta");
    EXPECT_EQ(testfiles::read(settings), "; keep\n[Last Used Items]\nString=alpha;beta\n");
    EXPECT_EQ(modeOf(settings), mode_t(0666));
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
    // The state folder that the save made for its backup goes with it.
    EXPECT_FALSE(fs::exists(unprivilegedState + "/itemlist"));
}

TEST_F(IniFileTest, UnwritableFolderAndReadOnlyFileFailToWriteAndKeepTheOldFile)
{
    const String old = "[Last Used Items]\nString=old\n";
    testfiles::write(settings, old);
    ::chmod(settings.c_str(), 0444);
    const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return String("written");
    });
    SKIP_UNLESS_RAN(report);
    EXPECT_TRUE(report.threw) << report.text;
    EXPECT_NE(report.text.find(settings), String::npos) << report.text;
    EXPECT_EQ(testfiles::read(settings), old);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

TEST_F(IniFileTest, UnreadableFileFailsToReadAndToWriteAndIsKept)
{
    const String old = "[Last Used Items]\nString=old\n";
    testfiles::write(settings, old);
    ::chmod(settings.c_str(), 0);
    ::chmod(folder.c_str(), 0777);
    const ChildReport read = runInChild([this] { return becomeUnprivileged(); },
                                        [&] { return TIniFile(settings).ReadString(section, key, "fallback"); });
    SKIP_UNLESS_RAN(read);
    EXPECT_TRUE(read.threw) << read.text;
    EXPECT_NE(read.text.find(settings), String::npos) << read.text;
    EXPECT_NE(read.text.find("Permission denied"), String::npos) << read.text;

    const ChildReport write = runInChild([this] { return becomeUnprivileged(); }, [&] {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return String("written");
    });
    ASSERT_TRUE(write.ran);
    EXPECT_TRUE(write.threw) << write.text;
    EXPECT_NE(write.text.find(settings), String::npos) << write.text;

    ::chmod(settings.c_str(), 0600);
    EXPECT_EQ(testfiles::read(settings), old);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

// Where the file system cannot reserve room, the in-place write reserves
// it by writing: a file that may not grow (as on a full disk, with room
// left for the copy of its old bytes alone) keeps its whole old content,
// and one that may grow gets the whole new content.
TEST_F(IniFileTest, InPlaceWriteWithoutFallocateNeverMixesOldAndNewBytes)
{
    const String old = "; keep\n[Last Used Items]\nString=old\n";
    const String longer(3 * 4096, 'n');
    for (const bool roomForIt : {false, true}) {
        testfiles::write(settings, old);
        ::chmod(settings.c_str(), 0666);
        const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
            brokenCalls::noFallocate = true;
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t size = roomForIt ? RLIM_INFINITY : 4096 + old.size();
            const rlimit limit{size, size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return String("no limit");
            TIniFile(settings).WriteString(section, key, longer);
            return String("written");
        });
        SKIP_UNLESS_RAN(report);
        if (roomForIt) {
            EXPECT_FALSE(report.threw) << report.text;
            EXPECT_EQ(testfiles::read(settings), "; keep\n[Last Used Items]\nString=" + longer + "\n");
        } else {
            EXPECT_TRUE(report.threw) << report.text;
            EXPECT_NE(report.text.find(settings), String::npos) << report.text;
            EXPECT_NE(report.text.find("File too large (pwrite, EFBIG)"), String::npos) << report.text;
            EXPECT_EQ(testfiles::read(settings), old);
        }
        EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
    }
}

// A write in place that fails midway (here at a file size limit, as a full
// disk fails a write on a file system that copies on write) puts the old
// content back at once: the save fails with the write's reason, and leaves
// no backup. Where the old content cannot be written back either, its
// backup stays, the failure says where, and the next start puts it back.
TEST_F(IniFileTest, InPlaceWriteThatFailsMidwayPutsTheOldContentBack)
{
    const String after = "\n[After]\nx=y\n";
    const String bigger(64 << 10, 'n');
    const struct {
        const char* name;
        String old;
        rlim_t limit;
        bool putBackAtOnce;
    } rows[] = {
        {"the file torn up to the limit", "[Last Used Items]\nString=" + String(6000, 'o') + after, 16 << 10, true},
        {"the value past the limit", "#" + String(20 << 10, 'c') + "\n[Last Used Items]\nString=old" + after, 12 << 10,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testfiles::write(settings, row.old);
        ::chmod(settings.c_str(), 0666);
        const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{row.limit, row.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return String("no limit");
            TIniFile(settings).WriteString(section, key, bigger);
            return String("written");
        });
        SKIP_UNLESS_RAN(report);
        EXPECT_TRUE(report.threw) << report.text;
        EXPECT_NE(report.text.find("Cannot save the settings file \"" + settings + "\": File too large"), String::npos)
            << report.text;
        EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
        if (row.putBackAtOnce) {
            EXPECT_EQ(report.text.find("could not be put back"), String::npos) << report.text;
            EXPECT_TRUE(testfiles::read(settings) == row.old);
            EXPECT_EQ(keptFiles(), std::vector<String>{});
            continue;
        }
        const String backup = unprivilegedState + "/itemlist/" + InPlaceBackup::NameOf(settings);
        EXPECT_NE(report.text.find("the old content could not be put back"), String::npos) << report.text;
        EXPECT_NE(report.text.find("it is kept in \"" + backup + "\", and the next start puts it back"), String::npos)
            << report.text;
        EXPECT_EQ(keptFiles(), std::vector<String>{InPlaceBackup::NameOf(settings)});
        const ChildReport start = runUnprivilegedInReadOnlyFolder([&] {
            TIniFile(settings).RecoverInPlaceSave();
            return TIniFile(settings).ReadString(section, key, "");
        });
        EXPECT_FALSE(start.threw) << start.text;
        EXPECT_TRUE(testfiles::read(settings) == row.old);
        EXPECT_EQ(keptFiles(), std::vector<String>{});
    }
}

// A save in place whose old bytes cannot be kept safe first fails before
// the file is touched, and says why: the box offers Retry.
TEST_F(IniFileTest, InPlaceSaveWhoseOldBytesCannotBeKeptLeavesTheFileUntouched)
{
    const String old = "[Last Used Items]\nString=old\n";
    const struct {
        const char* name;
        bool openStateFolder; // made so that other users may enter it
        rlim_t limit;
        const char* says;
    } rows[] = {
        {"a state folder that others may enter", true, RLIM_INFINITY, "other users may enter the folder"},
        {"no room for the copy", false, 2048, "File too large"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testfiles::write(settings, old);
        ::chmod(settings.c_str(), 0666);
        struct stat before {};
        ASSERT_EQ(::stat(settings.c_str(), &before), 0);
        const String stateFolder = unprivilegedState + "/itemlist";
        if (row.openStateFolder) {
            ASSERT_EQ(::mkdir(stateFolder.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(stateFolder.c_str(), 0755), 0);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(stateFolder.c_str(), nobody, nobody), 0);
            }
        }
        const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{row.limit, row.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return String("no limit");
            TIniFile(settings).WriteString(section, key, "alpha;beta");
            return String("written");
        });
        SKIP_UNLESS_RAN(report);
        EXPECT_TRUE(report.threw) << report.text;
        EXPECT_NE(report.text.find("the old content could not be kept safe while the file is written in place: "),
                  String::npos)
            << report.text;
        EXPECT_NE(report.text.find(row.says), String::npos) << report.text;
        struct stat after {};
        ASSERT_EQ(::stat(settings.c_str(), &after), 0);
        EXPECT_EQ(testfiles::read(settings), old);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(keptFiles(), std::vector<String>{});
        fs::remove_all(stateFolder);
    }
}

// A save in place cut short earlier, whose backup the start did not see
// (another copy of the program crashed meanwhile), is put back before the
// next save in place reads the file: the save plans over the old content,
// not over the torn one, whose lines after the value are lost.
TEST_F(IniFileTest, InPlaceSavePutsBackWhatASaveCutShortLeftBeforeItReadsTheFile)
{
    const String old = "; keep\n[Last Used Items]\nString=old;list\n[After]\nx=y\n";
    const String crashed = IniText::Write(old, section, key, String(9000, 'c'));
    const std::size_t keep = old.find("String=") + 7;
    testfiles::write(settings, old);
    ::chmod(settings.c_str(), 0666);
    const ChildReport report = runUnprivilegedInReadOnlyFolder([&] {
        cutshort::KeepBackup(settings, crashed, keep);
        cutshort::Overwrite(settings, 0, crashed.substr(0, old.size() + 100), old.size() + 100);
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return String("written");
    });
    SKIP_UNLESS_RAN(report);
    EXPECT_FALSE(report.threw) << report.text;
    EXPECT_EQ(testfiles::read(settings), "; keep\n[Last Used Items]\nString=alpha;beta\n[After]\nx=y\n");
    EXPECT_EQ(keptFiles(), std::vector<String>{});
}

ino_t inodeOf(const String& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    return status.st_ino;
}

// A file that a new one cannot replace whole is written in place: one of
// more names, whose other names would keep the old list, and one whose
// name cannot be renamed over (a bind mount, EBUSY). Every name then holds
// the new list, in the same file, and nothing is left beside it or in the
// state folder.
TEST_F(IniFileTest, FileThatANewOneCannotReplaceWholeIsWrittenInPlace)
{
    const String other = folder + "/other-name.ini";
    const struct {
        const char* what;
        bool hardLink;
        bool renameBusy;
    } cases[] = {
        {"a second name", true, false},
        {"a name that cannot be renamed over", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::write(settings, "; keep\n[Last Used Items]\nString=old\n[After]\nx=y\n");
        if (c.hardLink) {
            ASSERT_EQ(::link(settings.c_str(), other.c_str()), 0);
        }
        const ino_t inode = inodeOf(settings);
        brokenCalls::renameBusy = c.renameBusy;
        EXPECT_NO_THROW(TIniFile(settings).WriteString(section, key, "alpha;beta"));
        brokenCalls::renameBusy = false;
        const String saved = "; keep\n[Last Used Items]\nString=alpha;beta\n[After]\nx=y\n";
        EXPECT_EQ(testfiles::read(settings), saved);
        EXPECT_EQ(inodeOf(settings), inode);
        if (c.hardLink) {
            EXPECT_EQ(testfiles::read(other), saved);
            ::unlink(other.c_str());
        }
        EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
        EXPECT_FALSE(fs::exists(state.Path() + "/itemlist"));
    }
}

// A file of two names that may not be written is refused, not replaced,
// which would leave the other name the old list.
TEST_F(IniFileTest, ReadOnlyFileOfTwoNamesIsRefusedAndKeepsBoth)
{
    const String old = "[Last Used Items]\nString=old\n";
    const String other = folder + "/other-name.ini";
    testfiles::write(settings, old);
    ASSERT_EQ(::link(settings.c_str(), other.c_str()), 0);
    ::chmod(settings.c_str(), 0444);
    ::chmod(folder.c_str(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(settings.c_str(), nobody, nobody), 0);
    }
    const ChildReport report = runInChild([this] { return becomeUnprivileged(); }, [&] {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        return String("written");
    });
    SKIP_UNLESS_RAN(report);
    EXPECT_TRUE(report.threw) << report.text;
    EXPECT_NE(report.text.find("more than one name"), String::npos) << report.text;
    EXPECT_EQ(testfiles::read(settings), old);
    EXPECT_TRUE(fs::equivalent(settings, other));
}

// Whether a lock of this process waits on the file at path (/proc/locks
// marks a waiter with "->").
bool waitsForLock(const String& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    char device[64];
    std::snprintf(device, sizeof device, ":%llu ", static_cast<unsigned long long>(status.st_ino));
    const String mine = " " + std::to_string(::getpid()) + " ";
    std::istringstream locks(testfiles::read("/proc/locks"));
    for (String line; std::getline(locks, line);) {
        if (line.find("->") != String::npos && line.find(mine) != String::npos && line.find(device) != String::npos)
            return true;
    }
    return false;
}

// A read never sees a file that a save in place is writing: it waits for
// the writer's lock, and reads the whole new content once it is given. A
// read that finds under the lock what a save cut short left (since the
// start looked for it) puts the old content back first.
TEST_F(IniFileTest, ReadSeesAFileSavedInPlaceWholeOrPutBack)
{
    const String old = "[Last Used Items]\nString=old;list\n";
    testfiles::write(settings, old);
    const FileDescriptor writer(::open(settings.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    cutshort::Overwrite(settings, 0, "[Last Used Items]\nString=fre", old.size());
    String read;
    std::thread reader([&] { read = TIniFile(settings).ReadString(section, key, "none"); });
    for (int i = 0; i < 1000 && !waitsForLock(settings); ++i)
        ::usleep(10000);
    EXPECT_TRUE(waitsForLock(settings)) << "the read did not wait for the writer's lock";
    const String saved = "[Last Used Items]\nString=fresh;items\n";
    cutshort::Overwrite(settings, 0, saved, saved.size());
    ::flock(writer.get(), LOCK_UN);
    reader.join();
    EXPECT_EQ(read, "fresh;items");

    const String crashed = IniText::Write(old, section, key, String(9000, 'c'));
    const std::size_t keep = old.find("String=") + 7;
    testfiles::write(settings, old);
    cutshort::KeepBackup(settings, crashed, keep);
    cutshort::Overwrite(settings, 0, crashed.substr(0, 5000), 5000);
    EXPECT_EQ(TIniFile(settings).ReadString(section, key, "none"), "old;list");
    EXPECT_EQ(testfiles::read(settings), old);
    EXPECT_TRUE(fs::is_empty(state.Path() + "/itemlist"));
}

// The file has been replaced when its folder is synced: a failure there is
// a save that may not outlast a power loss, not a failed save.
TEST_F(IniFileTest, FolderSyncThatFailsAfterTheReplaceIsReportedAsSuch)
{
    testfiles::write(settings, "[Last Used Items]\nString=old\n");
    brokenCalls::folderSyncFails = true;
    try {
        TIniFile(settings).WriteString(section, key, "alpha;beta");
        ADD_FAILURE() << "the failed folder sync went unreported";
    } catch (const ESaveNotDurable& e) {
        EXPECT_NE(e.Message.find("The settings file \"" + settings + "\" was saved"), String::npos) << e.Message;
        EXPECT_NE(e.Message.find("Input/output error"), String::npos) << e.Message;
        EXPECT_EQ(e.Message.find("Cannot save"), String::npos) << e.Message;
    }
    brokenCalls::folderSyncFails = false;
    EXPECT_EQ(testfiles::read(settings), "[Last Used Items]\nString=alpha;beta\n");
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

} // namespace
