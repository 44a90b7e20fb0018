#pragma once

#include "core/Text.h"
#include "ini/FileDescriptor.h"

#include <optional>
#include <vector>

// The folder of one user's state that the program keeps beside the list
// between runs (the journal of a run's changes, the old bytes of a save
// written in place): $XDG_STATE_HOME/itemlist, or
// ~/.local/state/itemlist where XDG_STATE_HOME is unset or not an absolute
// path. Only its user may enter it: it is made with mode 0700, and a
// folder that is not the user's own or that others may enter is refused,
// never used, so that no other user can read the list's changes or plant
// a file for the program to take.
class StateFolder {
public:
    // Opens the folder, making it and its missing parents (mode 0700) as
    // the XDG base directories ask. Throws FileFailure saying why it
    // cannot be used.
    static StateFolder Open();

    // Opens the folder where it exists, making nothing: a start that finds
    // nothing to do leaves no folder behind. Returns nothing where there
    // is none; throws FileFailure where it cannot be used.
    static std::optional<StateFolder> OpenExisting();

    // The folder's descriptor, for the calls relative to it.
    const FileDescriptor& Folder() const { return folder_; }
    // The folder's path, for messages.
    const String& Path() const { return path_; }

    // Removes the folder, and each of its parents that Open made, where
    // it is empty: a run that closed in order leaves no folder behind that
    // was not there before. The descriptor is of no use afterwards.
    void RemoveIfEmpty() const;

    // Syncs the folder, so that the names made and removed in it are on
    // the disk. Throws FileFailure.
    void Sync() const;

    // The stem of the names of the files kept for the settings file at
    // settingsPath: 16 hexadecimal digits of a hash of its path's bytes.
    // Files of other settings files may share it: each file names its
    // settings file in full, and a reader compares that.
    static String KeyOf(const String& settingsPath);

private:
    static StateFolder openMade(const String& path);
    StateFolder(FileDescriptor folder, String path) : folder_(std::move(folder)), path_(std::move(path)) {}

    FileDescriptor folder_;
    String path_;
    std::vector<String> made_; // the folders Open made, the deepest last
};
