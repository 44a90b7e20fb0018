// Leaves in the state folder ($XDG_STATE_HOME/itemlist) the journal that a
// run of the settings file at SETTINGS_PATH leaves when it is killed a
// little after one change: the first item moved below the second, on the
// disk, and behind it the list text that run read, written out whole, as
// the journal's thread writes it within a second of the first change.
// Prints the journal's path. The start-up benchmark starts the program on
// it, which then offers the change back.
//
// Usage: startup_ended_journal SETTINGS_PATH

#include "core/SharedText.h"
#include "ini/IniFile.h"
#include "journal/JournalWriter.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_ended_journal SETTINGS_PATH\n");
        return 2;
    }
    const String settings = argv[1];
    const SharedText text(TIniFile(settings).ReadString("Last Used Items", "String", ""));
    String path;
    {
        JournalWriter journal(settings, text);
        journal.Record(journal::Change{journal::Kind::Move, 0, 1, String()});
        journal.Flush();
        path = journal.Path();
        if (path.empty()) {
            std::fprintf(stderr, "startup_ended_journal: no journal was made\n");
            return 1;
        }
        // The list text goes out behind the change; the writer's end waits
        // for a round under way, but starts none.
        std::error_code none;
        for (int wait = 0; wait < 6000 && std::filesystem::file_size(path, none) < text.size(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } // ended as a killed run ends: the journal stays
    std::printf("%s\n", path.c_str());
    return 0;
}
