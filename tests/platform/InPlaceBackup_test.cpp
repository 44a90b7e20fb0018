#include "core/Exception.h"
#include "ini/InPlaceBackup.h"
#include "ini/IniFile.h"
#include "support/ChildProcess.h"
#include "support/CutShortSave.h"
#include "support/Files.h"
#include "support/StateHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The copy in the kernel, made to fail as across file systems, and counted
// where it works: the test program's own definition takes the place of
// libc's for the code under test.
namespace brokenCalls {
bool noCopyInKernel = false;
int copiesInKernel = 0;
} // namespace brokenCalls

extern "C" ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, size_t n, unsigned flags)
{
    if (brokenCalls::noCopyInKernel) {
        errno = EXDEV;
        return -1;
    }
    using Call = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "copy_file_range"));
    const ssize_t copied = real(in, inAt, out, outAt, n, flags);
    if (copied > 0)
        ++brokenCalls::copiesInKernel;
    return copied;
}

namespace {

using testchild::ChildReport;
using testchild::runInChild;

// A settings file whose value begins past its first block, so that the
// bytes kept begin before the value, at a block's start.
String fileWith(char letter, std::size_t length)
{
    String value(length, letter);
    for (std::size_t i = 0; i < value.size(); i += 7)
        value[i] = ';';
    return "#" + String(5000, 'c') + "\n[Last Used Items]\nString=" + value + "\n[After]\nx=y\n";
}

const String oldFile = fileWith('o', 6000);
const String longerFile = fileWith('n', 15000);
const String shorterFile = fileWith('s', 300);
// Where the value begins, and so where a save of it writes from.
const std::size_t keep = oldFile.find("String=") + 7;

ino_t inodeOf(const String& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    return status.st_ino;
}

class InPlaceBackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        settings = dir.Path() + "/itemlist.ini";
        backup = state.Folder() + "/" + InPlaceBackup::NameOf(settings);
    }
    void TearDown() override { brokenCalls::noCopyInKernel = false; }

    // The settings file with its old content, and a save of next over it
    // cut short after its backup, the file then holding torn.
    void cutShort(const String& next, const String& torn)
    {
        testfiles::write(settings, oldFile);
        cutshort::KeepBackup(settings, next, keep);
        cutshort::Overwrite(settings, 0, torn, torn.size());
    }

    // What the start's recovery writes to standard error.
    String recover()
    {
        testing::internal::CaptureStderr();
        TIniFile(settings).RecoverInPlaceSave();
        return testing::internal::GetCapturedStderr();
    }

    testfiles::TempFolder dir;
    StateHome state;
    String settings;
    String backup;
};

// Whatever a crash midway left of the file, the next start gives it the
// whole old content back, the copy in the kernel or, where it fails, by
// reads and writes; where the save ran to its end and only its backup was
// left, the new content stays.
TEST_F(InPlaceBackupTest, CrashMidwayIsPutBackWhole)
{
    String zeroed = longerFile.substr(0, oldFile.size());
    zeroed.replace(6000, 4096, 4096, '\0');
    const struct {
        const char* name;
        const String& next;
        String torn;
        const String& expected;
    } rows[] = {
        {"the new list written halfway", longerFile,
         longerFile.substr(0, keep + 4000) + oldFile.substr(keep + 4000), oldFile},
        {"the new list written past the old end", longerFile, longerFile.substr(0, oldFile.size() + 3000), oldFile},
        {"a shorter list written, the file not yet cut", shorterFile,
         shorterFile + oldFile.substr(shorterFile.size()), oldFile},
        {"pages that never reached the disk, zeros in their place", longerFile, zeroed, oldFile},
        {"nothing written yet", longerFile, oldFile, oldFile},
        {"the whole new list written, only the backup left", longerFile, longerFile, longerFile},
    };
    for (const bool inKernel : {true, false}) {
        brokenCalls::noCopyInKernel = !inKernel;
        for (const auto& row : rows) {
            SCOPED_TRACE(String(row.name) + (inKernel ? "" : ", no copy in the kernel"));
            brokenCalls::copiesInKernel = 0;
            cutShort(row.next, row.torn);
            const ino_t inode = inodeOf(settings);
            EXPECT_EQ(recover(), "");
            EXPECT_TRUE(testfiles::read(settings) == row.expected);
            EXPECT_EQ(inodeOf(settings), inode);
            EXPECT_EQ(state.Names(), std::vector<String>{});
            if (inKernel) {
                EXPECT_GT(brokenCalls::copiesInKernel, 0);
            }
        }
    }
}

// A backup that is not this file's, not whole, not what was written or
// not this user's own file is never applied: one that a crash left
// unfinished, before the file was touched, is removed; any other is set
// aside and said on standard error, and the start goes on.
TEST_F(InPlaceBackupTest, DamagedBackupIsNeverApplied)
{
    const String torn = longerFile.substr(0, keep + 4000) + oldFile.substr(keep + 4000);
    const auto blankFrom = [this](std::size_t at) {
        const std::size_t size = fs::file_size(backup);
        cutshort::Overwrite(backup, at, String(4096 - at, '\0'), size);
    };
    const String other = dir.Path() + "/other.ini";
    const struct {
        const char* name;
        std::function<void()> damage;
        const char* says; // nullptr: removed unsaid
        bool rootOnly = false;
    } rows[] = {
        {"kept for another path",
         [&] {
             fs::remove(backup);
             testfiles::write(other, oldFile);
             cutshort::KeepBackup(other, longerFile, keep);
             fs::rename(state.Folder() + "/" + InPlaceBackup::NameOf(other), backup);
         },
         "it was kept for \""},
        {"from a file replaced since",
         [&] {
             testfiles::write(settings + ".new", torn);
             fs::rename(settings + ".new", settings);
         },
         "the settings file is no longer the file it was kept from"},
        {"bytes that do not match their checksum", [&] { cutshort::Overwrite(backup, 4096 + 10, "#", fs::file_size(backup)); },
         "its bytes do not match their checksum"},
        {"a header that is not one", [&] { cutshort::Overwrite(backup, 0, "X", fs::file_size(backup)); },
         "its header does not read as one"},
        {"a symbolic link to a sound backup",
         [&] {
             fs::rename(backup, state.Folder() + "/elsewhere");
             fs::create_symlink("elsewhere", backup);
         },
         "it is a symbolic link"},
        {"a FIFO",
         [&] {
             fs::remove(backup);
             ::mkfifo(backup.c_str(), 0600);
         },
         "it is a named pipe (FIFO), not a regular file"},
        {"readable by others", [&] { fs::permissions(backup, fs::perms(0644)); }, "its mode is 0644, not 0600"},
        {"another user's", [&] { ASSERT_EQ(::chown(backup.c_str(), 65534, 65534), 0); }, "it belongs to user 65534",
         true},
        {"cut short", [&] { fs::resize_file(backup, fs::file_size(backup) - 1); }, nullptr},
        {"empty", [&] { fs::resize_file(backup, 0); }, nullptr},
        {"its header not yet written", [&] { blankFrom(0); }, nullptr},
        {"its header written in part", [&] { blankFrom(40); }, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.rootOnly && ::geteuid() != 0)
            continue;
        cutShort(longerFile, torn);
        row.damage();
        const String said = recover();
        EXPECT_TRUE(testfiles::read(settings) == torn) << "a damaged backup was applied";
        std::vector<String> names = state.Names();
        std::erase(names, String("elsewhere"));
        if (row.says == nullptr) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(names, std::vector<String>{});
        } else {
            const String aside = InPlaceBackup::NameOf(settings) + ".damaged-";
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0].substr(0, aside.size()), aside);
            EXPECT_NE(said.find("is not put back: " + String(row.says)), String::npos) << said;
            EXPECT_NE(said.find("it is kept as \"" + state.Folder() + "/" + names[0] + "\""), String::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "more than one line: " << said;
        }
        // What was set aside is looked at no more.
        EXPECT_EQ(recover(), "");
        fs::remove_all(state.Folder());
    }
}

// Another copy of the program starting while a save in place runs waits
// for it: it never puts the old content back over a save under way.
TEST_F(InPlaceBackupTest, RecoveryWaitsForTheSaveUnderWay)
{
    testfiles::write(settings, oldFile);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::close(ready[0]);
        int status = 1;
        try {
            const FileDescriptor file(::open(settings.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat opened {};
            ::fstat(file.get(), &opened);
            ContentHash next;
            next.Add(std::string_view(longerFile).substr(InPlaceBackup::KeptFrom(keep)));
            InPlaceBackup kept = InPlaceBackup::Lock(settings);
            kept.Keep(file.get(), opened, InPlaceBackup::KeptFrom(keep), next);
            cutshort::Overwrite(settings, 0, longerFile.substr(0, keep + 4000), oldFile.size());
            (void)!::write(ready[1], "k", 1);
            ::usleep(300 * 1000);
            cutshort::Overwrite(settings, 0, longerFile, longerFile.size());
            kept.Remove();
            status = 0;
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(recover(), "");
    EXPECT_TRUE(testfiles::read(settings) == longerFile) << "the save under way was undone";
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(state.Names(), std::vector<String>{});
}

// A sound backup that cannot be put back stops the start, so that a torn
// list is never loaded and saved over: the box says why and where the old
// content is kept, and the next start that can puts it back.
TEST_F(InPlaceBackupTest, BackupThatCannotBePutBackStopsTheStartAndIsKept)
{
    const String torn = longerFile.substr(0, keep + 4000) + oldFile.substr(keep + 4000);
    cutShort(longerFile, torn);
    const ChildReport report = runInChild(
        [] {
            // No write may reach the file's bytes from the first block on.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] {
            TIniFile(settings).RecoverInPlaceSave();
            return String("put back");
        });
    ASSERT_TRUE(report.ran);
    EXPECT_TRUE(report.threw) << report.text;
    EXPECT_NE(report.text.find("Cannot read the settings file \"" + settings + "\": "), String::npos) << report.text;
    EXPECT_NE(report.text.find("kept in \"" + backup + "\""), String::npos) << report.text;
    EXPECT_NE(report.text.find("File too large"), String::npos) << report.text;
    EXPECT_TRUE(fs::exists(backup));

    EXPECT_EQ(recover(), "");
    EXPECT_TRUE(testfiles::read(settings) == oldFile);
    EXPECT_EQ(state.Names(), std::vector<String>{});
}

// A state folder that cannot be used is said, and the file is read as it
// is; a start without a state folder makes none.
TEST_F(InPlaceBackupTest, StartWithoutAUsableStateFolderReadsTheFileAsItIs)
{
    testfiles::write(settings, oldFile);
    EXPECT_EQ(recover(), "");
    EXPECT_FALSE(fs::exists(state.Folder()));

    fs::create_directory(state.Folder());
    fs::permissions(state.Folder(), fs::perms(0755));
    const String said = recover();
    EXPECT_NE(said.find("cannot be looked for: other users may enter the folder"), String::npos) << said;
    EXPECT_EQ(testfiles::read(settings), oldFile);
}

} // namespace
