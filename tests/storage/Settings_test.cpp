#include "storage/Settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

TEST(SettingsPathTest, IsTheTestProgramsOwnPathWithIniAppended)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    ASSERT_EQ(self.filename().string().find('.'), String::npos) << "the test program's name has a dot";
    EXPECT_EQ(storage::SettingsPath(), self.string() + ".ini");
}

// Starts program with argv0 as its argv[0] and the arguments args, and
// returns what it wrote to standard output.
String outputOf(const String& program, const String& argv0, std::vector<String> args = {})
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
    for (String& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    String output;
    char buffer[4096];
    for (ssize_t got; !failed && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    if (failed)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed");
    return output;
}

// Copies of a program that prints the settings path it works out, put
// under other names in a fresh folder beside the test program (a folder
// that allows running programs).
class SettingsPathOfCopiesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = fs::canonical(dir.path().toStdString()).string();
    }

    String copyAs(const String& relative)
    {
        const fs::path target = folder + "/" + relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(ITEMLIST_SETTINGS_PATH_PRINTER, target);
        fs::permissions(target, fs::perms(0755));
        return target.string();
    }

    QTemporaryDir dir{QString::fromStdString(fs::canonical("/proc/self/exe").parent_path().string() + "/settings-path-XXXXXX")};
    String folder;
};

TEST_F(SettingsPathOfCopiesTest, CopyUnderAnotherNameUsesItsOwnIni)
{
    EXPECT_EQ(outputOf(copyAs("tool2"), "tool2"), folder + "/tool2.ini");
    EXPECT_EQ(outputOf(copyAs("tool2.exe"), "tool2.exe"), folder + "/tool2.ini");
    EXPECT_EQ(outputOf(copyAs("v1.2/tool3"), "tool3"), folder + "/v1.2/tool3.ini");
}

TEST_F(SettingsPathOfCopiesTest, HowTheProgramWasStartedDoesNotMoveTheIni)
{
    const String program = copyAs("tool2");
    fs::create_symlink(program, folder + "/other.name");
    fs::create_directory(folder + "/links");
    fs::create_symlink("../tool2", folder + "/links/tool4");

    EXPECT_EQ(outputOf(folder + "/other.name", "other.name"), folder + "/tool2.ini");
    EXPECT_EQ(outputOf(folder + "/links/tool4", "tool4"), folder + "/tool2.ini");
    EXPECT_EQ(outputOf(program, "/somewhere/else/fake.exe"), folder + "/tool2.ini");
    EXPECT_EQ(outputOf(program, ""), folder + "/tool2.ini");
}

// A hard link is another name of the same file, and the kernel names the
// running executable by the one it was started from: each name keeps its
// own list beside it.
TEST_F(SettingsPathOfCopiesTest, HardLinkKeepsAnIniOfItsOwn)
{
    const String program = copyAs("tool2");
    fs::create_directory(folder + "/other");
    fs::create_hard_link(program, folder + "/tool5");
    fs::create_hard_link(program, folder + "/other/tool2");

    EXPECT_EQ(outputOf(folder + "/tool5", "tool5"), folder + "/tool5.ini");
    EXPECT_EQ(outputOf(folder + "/other/tool2", "tool2"), folder + "/other/tool2.ini");
    EXPECT_EQ(outputOf(program, "tool2"), folder + "/tool2.ini");
}

// The kernel names an executable that lost its file "<path> (deleted)";
// the path it was started from stays its path, as a file of that very name
// keeps its own.
TEST_F(SettingsPathOfCopiesTest, ExecutableRemovedOrMovedWhileItRunsKeepsTheIniItStartedWith)
{
    const String program = copyAs("tool2");
    EXPECT_EQ(outputOf(program, "tool2", {"--remove", program}), folder + "/tool2.ini");
    EXPECT_FALSE(fs::exists(program));

    // Moved with mv while it runs, it keeps the path it was started from,
    // which the kernel's link no longer names.
    const String moved = copyAs("tool6");
    EXPECT_EQ(outputOf(moved, "tool6", {"--rename", moved, folder + "/tool7"}), folder + "/tool6.ini");
    EXPECT_TRUE(fs::exists(folder + "/tool7"));

    const String named = copyAs("tool (deleted)");
    EXPECT_EQ(outputOf(named, "tool"), folder + "/tool (deleted).ini");
    EXPECT_EQ(outputOf(named, "tool", {"--remove", named}), folder + "/tool (deleted).ini");
}

// Runs the program in the file open at fd, as fexecve does, and returns
// its exit status.
int exitStatusOfDescriptor(int fd)
{
    const pid_t child = ::fork();
    if (child == 0) {
        char name[] = "tool2";
        char* argv[] = {name, nullptr};
        ::fexecve(fd, argv, environ);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program run from a file that has no name on the disk, a copy in memory
// or one removed before it started, has no folder of its own: its settings
// path is refused (the printer ends with 3).
TEST_F(SettingsPathOfCopiesTest, ProgramWithNoFileOnTheDiskIsRefused)
{
    const String removed = copyAs("tool2");
    const int removedFd = ::open(removed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(removedFd, 0);
    fs::remove(removed);
    EXPECT_EQ(exitStatusOfDescriptor(removedFd), 3) << "a removed file";
    ::close(removedFd);

    const int memory = ::memfd_create("tool2", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    const String bytes = [] {
        std::ifstream in(ITEMLIST_SETTINGS_PATH_PRINTER, std::ios::binary);
        return String(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_EQ(::write(memory, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(exitStatusOfDescriptor(memory), 3) << "a file in memory";
    ::close(memory);
}

// Started through the dynamic loader, the kernel runs the loader, which
// maps the program: the program's own file is still the program's, for
// its settings path and for what may not be its settings file.
TEST_F(SettingsPathOfCopiesTest, StartedThroughTheDynamicLoaderTheProgramIsItself)
{
    const String loader = "/lib64/ld-linux-x86-64.so.2";
    if (!fs::exists(loader))
        GTEST_SKIP() << "there is no " << loader << " here";
    const String program = copyAs("tool2");
    EXPECT_EQ(outputOf(loader, loader, {program}), folder + "/tool2.ini");
    fs::create_symlink("tool2", folder + "/tool2.ini");
    EXPECT_THROW(outputOf(loader, loader, {program}), std::runtime_error) << "the program's own file taken for its settings";
}

} // namespace
