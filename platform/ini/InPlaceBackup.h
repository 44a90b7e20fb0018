#pragma once

#include "core/Text.h"
#include "ini/ContentHash.h"
#include "ini/FileDescriptor.h"
#include "ini/StateFolder.h"

#include <cstdint>

#include <sys/stat.h>

// The old bytes of a settings file that a save writes in place, kept in the
// user's state folder from before the first of them is overwritten until the
// new content is on the disk, so that a save cut short, by a failed write or
// by a crash, gives the old content back whole.
//
// The backup is the file NameOf(path), mode 0600: a header that names the
// settings file (its path, device and inode) and says its old size, where
// the kept bytes begin in it, how many there are and their XXH3-64, and the
// size and XXH3-64 of the new content from there on, alone in its 4 KiB
// block; then the kept bytes. They are synced before the header is
// written, and the header and the backup's name before the file is touched:
// a backup whose header is not whole, or that is shorter than its header
// says, was cut short before the file was touched, and is only removed. A
// backup is locked (flock) while a save writes in place and while a start
// puts it back, so that no copy of the program puts back the old content of
// a save that another copy has under way, and two saves in place of one
// file run one after the other.
class InPlaceBackup {
public:
    // Puts back what a save in place of the settings file at path, cut
    // short, left: the kept bytes written over the file where they were
    // taken from, the file cut to its old size and synced, then the backup
    // removed. Waits while another copy's save holds the backup. A file that
    // holds the whole new content already is left as it is. A backup that
    // fails its checks (kept for another path, from a file that is no longer
    // the one at path, bytes that do not match their checksum, a name that
    // is no regular file of this user with mode 0600) is never applied and
    // never removed: it is renamed aside, and one line on standard error says
    // what was found and where it is kept. Does nothing where there is no
    // state folder; says so on standard error where it cannot be used.
    // Throws FileFailure where a sound backup cannot be put back, which is
    // then kept for the next try.
    static void Recover(const String& path);

    // Whether a save in place of the settings file at path left old content
    // to put back: its backup is in the state folder and not empty. A save
    // under way holds the file's lock while its backup is not empty, so
    // that a reader that holds the file's shared lock and finds one knows
    // it for a save cut short. False where there is no usable state folder,
    // which Recover reports.
    static bool Pending(const String& path);

    // Takes the backup of the settings file at path for a save in place,
    // waiting while another copy's save holds it, once what a save cut short
    // left is put back (as Recover does). Throws FileFailure: the state
    // folder cannot be used, or a backup left there cannot be put back.
    static InPlaceBackup Lock(const String& path);

    // Where the kept bytes of a save that changes the file from keep on
    // begin: keep rounded down to a 4 KiB block, so that the copies both
    // ways can share the file system's blocks (a reflink on btrfs or XFS)
    // rather than need room of their own.
    static std::size_t KeptFrom(std::size_t keep);

    // Keeps the bytes of the settings file open at file (what it is:
    // status) from from, which KeptFrom gave, to its end, with the size and
    // hash of the new content that takes their place (next, from from on);
    // synced, with the backup's name, when it returns. Copies in the kernel
    // where it can. Throws FileFailure, with nothing kept.
    void Keep(int file, const struct stat& status, std::size_t from, const ContentHash& next);

    // Writes the kept bytes back into the settings file open for writing at
    // file, cuts it to its old size, syncs it and removes the backup. Throws
    // FileFailure, with the backup kept.
    void PutBack(int file);

    // Removes the backup once the new content is on the disk, and the
    // state folder where that leaves it empty and this save made it. A
    // backup that cannot be removed is emptied, which a start removes
    // unused.
    void Remove();

    // Returns the backup's full path, for messages.
    String Path() const;

    // Returns the name of the backup of the settings file at path in the
    // state folder.
    static String NameOf(const String& path);

    // Releases the lock. A backup that was kept and neither put back nor
    // removed stays for the next start; one never kept goes, as Remove
    // removes it.
    ~InPlaceBackup();
    InPlaceBackup(InPlaceBackup&&) noexcept = default;
    InPlaceBackup& operator=(InPlaceBackup&&) = delete;
    InPlaceBackup(const InPlaceBackup&) = delete;
    InPlaceBackup& operator=(const InPlaceBackup&) = delete;

private:
    InPlaceBackup(StateFolder folder, String path, String name, FileDescriptor file)
        : folder_(std::move(folder)), path_(std::move(path)), name_(std::move(name)), file_(std::move(file))
    {
    }

    void discard() noexcept;

    StateFolder folder_;
    String path_; // the settings file's
    String name_;
    FileDescriptor file_;
    bool kept_ = false;
    std::uint64_t oldSize_ = 0;
    std::uint64_t from_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t dataAt_ = 0;
};
