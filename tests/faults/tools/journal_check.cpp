// Starts as the program starts on the journals a run left, for each crash
// state the journal power-loss test lays out, and says which list the
// start then shows: it reads the settings file as the program does, finds
// the ended runs' journals of it in the state folder (EndedJournal::Find)
// and rebuilds the list of the last one (Rebuild, split by the list text
// codec), which the start offers back; with none, the window shows the
// settings file's own list.
//
// The lists the traced run showed are given as files of list text, in
// order. For each line read from standard input,
//
//   SETTINGS_PATH <tab> STATE_HOME
//
// the state folder being STATE_HOME/itemlist, it prints one line:
//
//   file|journal|uncertain|several INDICES TORN ASIDE
//
// file where no journal was found, journal where one was rebuilt, uncertain
// where the one found cannot be (Rebuild's reason follows the figures),
// several where more than one was found; INDICES the lists given that the
// start shows, comma-separated, or - for none; TORN 1 where a journal
// there ended in a torn record (journal::ParseRecords) before the start;
// ASIDE the files the start set aside (*.damaged-*).
//
// Usage: journal_check LIST_FILE... < STATES

#include "core/Exception.h"
#include "core/Strings.h"
#include "ini/IniFile.h"
#include "journal/EndedJournal.h"
#include "journal/JournalFormat.h"
#include "storage/ListTextCodec.h"
#include "storage/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

String readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return String(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A list as one text to compare: no item of the lists given holds a line
// break (New and Edit refuse one).
String whole(const TStrings& items)
{
    return std::to_string(items.Count()) + "\n" + items.Joined('\n');
}

// Whether a journal in folder ends in a torn record.
bool endsTorn(const fs::path& folder)
{
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(folder, none)) {
        const String name = entry.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0
            && journal::ParseRecords(readAll(entry.path())).tornTail)
            return true;
    }
    return false;
}

// The files in folder set aside.
int setAside(const fs::path& folder)
{
    int aside = 0;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(folder, none))
        aside += entry.path().filename().string().find(".damaged-") != String::npos ? 1 : 0;
    return aside;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<String> lists;
    for (int i = 1; i < argc; ++i) {
        TStrings items;
        storage::TextToList(items, SharedText(readAll(argv[i])));
        lists.push_back(whole(items));
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            std::cout << "error the line has no tab" << std::endl;
            continue;
        }
        const String settings = line.substr(0, tab);
        const String state = line.substr(tab + 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        const fs::path folder = fs::path(state) / "itemlist";
        const bool torn = endsTorn(folder);
        String verdict;
        String why;
        TStrings shown;
        try {
            const SharedText text(TIniFile(settings).ReadString(storage::SettingsSection, storage::SettingsKey, ""));
            storage::TextToList(shown, text);
            std::vector<EndedJournal> found = EndedJournal::Find(settings);
            if (found.empty()) {
                verdict = "file";
            } else if (found.size() > 1) {
                verdict = "several";
            } else {
                TStrings restored;
                if (found.front().Rebuild(text, storage::TextToList, restored, why)) {
                    verdict = "journal";
                    shown.Assign(restored);
                } else {
                    verdict = "uncertain";
                }
            }
        } catch (const Exception& e) {
            std::cout << "error " << e.Message << std::endl;
            continue;
        }
        const int aside = setAside(folder);
        String indices;
        const String seen = verdict == "file" || verdict == "journal" ? whole(shown) : String();
        if (!seen.empty())
            for (std::size_t i = 0; i < lists.size(); ++i)
                if (seen == lists[i])
                    indices += (indices.empty() ? "" : ",") + std::to_string(i);
        std::cout << verdict << ' ' << (indices.empty() ? "-" : indices) << ' ' << (torn ? 1 : 0) << ' ' << aside
                  << (why.empty() ? "" : " " + why) << std::endl;
    }
    return 0;
}
