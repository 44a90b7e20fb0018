#include "core/Exception.h"
#include "ini/IniFile.h"
#include "storage/ListTextCodec.h"
#include "storage/Settings.h"
#include "core/Strings.h"
#include "support/ChildProcess.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testchild::ChildReport;
using testchild::runInChild;

// Four million items of eight bytes: 36 MiB of list text, in a file with
// other lines before and after it.
struct LongList {
    String value;
    String before = "; kept\n[Last Used Items]\nString=";
    String after = "\n[Other]\nkey=value\n";

    LongList()
    {
        value.reserve(36u << 20);
        for (int i = 0; i < (4 << 20); ++i) {
            char item[16];
            std::snprintf(item, sizeof item, "%08x;", static_cast<unsigned>(i));
            value += item;
        }
        value.pop_back();
    }
};

class ListTextSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (testchild::addressSanitizer)
            GTEST_SKIP() << "the address-space cap cannot be used with AddressSanitizer's shadow memory";
        path = folder.Path() + "/itemlist.ini";
        testfiles::write(path, list.before + list.value + list.after);
    }

    // Loads the list, changes its first item, caps the address space at
    // extra bytes above what the process then holds, and saves the list
    // piece by piece; in a child process, which keeps the cap.
    ChildReport saveUnderCap(rlim_t extra)
    {
        return runInChild([] { return true; }, [&] {
            TStrings items;
            storage::TextToList(items, TIniFile(path).ReadString(storage::SettingsSection, storage::SettingsKey, ""));
            items.SetStrings(0, "first");
            if (!testchild::capAddressSpace(extra))
                return String("no cap");
            try {
                TIniFile(path).WriteString(storage::SettingsSection, storage::SettingsKey,
                                           storage::ListTextSource(items));
            } catch (const EOutOfMemory& e) {
                return "out of memory: " + e.Message;
            }
            return String("saved");
        });
    }

    std::vector<String> filesInFolder() const
    {
        std::vector<String> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    testfiles::TempFolder folder;
    String path;
    LongList list;
};

// 16 MiB beside the loaded list: a save that joined the list, or held the
// old or the new file, would need more than twice that.
TEST_F(ListTextSaveTest, SaveOfALongListNeedsNoCopyOfIt)
{
    const ChildReport report = saveUnderCap(16u << 20);
    ASSERT_TRUE(report.ran);
    ASSERT_EQ(report.text, "saved");
    EXPECT_TRUE(testfiles::read(path) == list.before + "first" + list.value.substr(8) + list.after);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

// Where even the save's own buffers find no memory, it says so, as the
// platform's out-of-memory failure that a retry box offers to retry, and
// the old file stays whole.
TEST_F(ListTextSaveTest, SaveWithoutMemorySaysSoAndKeepsTheOldFile)
{
    const ChildReport report = saveUnderCap(64u << 10);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.text, "out of memory: Cannot save the settings file \"" + path + "\": not enough memory to write it");
    EXPECT_TRUE(testfiles::read(path) == list.before + list.value + list.after);
    EXPECT_EQ(filesInFolder(), std::vector<String>{"itemlist.ini"});
}

} // namespace
