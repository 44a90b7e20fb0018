#include "journal/JournalWriter.h"

#include "core/SysUtils.h"
#include "ini/FilePlace.h"
#include "ini/StateFolder.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The base text goes out in slabs of this size a round, behind whatever
// changes are waiting, so that a change waits for at most one slab.
constexpr std::size_t baseSlab = std::size_t(16) << 20;

std::uint64_t nowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

String randomHex()
{
    std::random_device random;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
    return hex;
}

} // namespace

JournalWriter::JournalWriter(String settingsPath, SharedText base)
    : settingsPath_(std::move(settingsPath)), base_(std::move(base))
{
}

JournalWriter::~JournalWriter()
{
    stop();
}

void JournalWriter::Record(journal::Change change)
{
    std::vector<journal::Change> step;
    step.push_back(std::move(change));
    RecordStep(std::move(step));
}

void JournalWriter::RecordStep(std::vector<journal::Change> changes)
{
    if (changes.empty())
        return;
    const std::uint64_t now = nowMs();
    const std::lock_guard lock(mutex_);
    pending_.reserve(pending_.size() + changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].kind == journal::Kind::Reset)
            wholeListNeeded_ = false;
        pending_.push_back(Pending{std::move(changes[i]), now, ++recorded_, i + 1 < changes.size()});
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void JournalWriter::Remove()
{
    stop();
    std::vector<Handover> handovers;
    {
        const std::lock_guard lock(mutex_);
        handovers.swap(handovers_);
        stopping_ = false;
    }
    if (folder_ == nullptr && handovers.empty())
        return;
    try {
        if (folder_ == nullptr)
            folder_ = std::make_unique<StateFolder>(StateFolder::Open());
        const int folder = folder_->Folder().get();
        if (!name_.empty())
            ::unlinkat(folder, name_.c_str(), 0);
        for (const Handover& handover : handovers)
            ::unlinkat(folder, handover.name.c_str(), 0);
        folder_->Sync();
        folder_->RemoveIfEmpty();
    } catch (const FileFailure& failure) {
        reportOnce(failure.reason);
    }
    folder_.reset();
    file_ = FileDescriptor();
    name_.clear();
    {
        const std::lock_guard lock(mutex_);
        path_.clear();
    }
    end_ = 0;
    baseWritten_ = 0;
    base_ = SharedText();
    wholeListNeeded_ = true;
}

void JournalWriter::RemoveOnceDurable(String name, FileDescriptor lock)
{
    const std::lock_guard lock_(mutex_);
    handovers_.push_back(Handover{std::move(name), std::move(lock), recorded_});
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void JournalWriter::Flush()
{
    std::unique_lock lock(mutex_);
    durable_.wait(lock, [this] { return settled_ >= recorded_ || !thread_.joinable(); });
}

String JournalWriter::Path() const
{
    const std::lock_guard lock(mutex_);
    return path_;
}

void JournalWriter::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
    durable_.notify_all();
}

void JournalWriter::run()
{
    std::unique_lock lock(mutex_);
    // After a round that failed (a full disk, a file size limit), nothing
    // is tried again until the next change: its changes wait in front of
    // the queue, and the list text read at start waits too.
    bool failed = false;
    std::size_t retrying = 0; // the changes of that round
    for (;;) {
        const bool baseLeft = !failed && file_.get() >= 0 && baseWritten_ < base_.size();
        wake_.wait(lock, [&] {
            return stopping_ || pending_.size() > retrying || (!failed && handoverDue()) || baseLeft;
        });
        if (stopping_ && failed && pending_.size() == retrying)
            return; // the failure stands: nothing new to try it with
        std::vector<Pending> taken;
        taken.swap(pending_);
        const bool stopping = stopping_;
        lock.unlock();
        // A whole list makes the list text read at start of no more use.
        for (const Pending& next : taken)
            if (next.change.kind == journal::Kind::Reset)
                baseWritten_ = base_.size();

        String out;
        for (const Pending& next : taken)
            journal::AppendRecord(out, next.change.kind, batch_, next.timeMs, journal::ChangePayload(next.change),
                                  next.continued);
        // On the way out only the changes count: the base matters only
        // for a journal that is left behind, and the text a run read is
        // what its settings file held, as long as nothing changed it.
        std::size_t slab = 0;
        if (!stopping && file_.get() >= 0) {
            const std::string_view base = base_.View();
            while (baseWritten_ + slab < base.size() && slab < baseSlab) {
                const std::size_t at = baseWritten_ + slab;
                const std::size_t n = std::min(journal::BaseChunkBytes, base.size() - at);
                journal::AppendRecord(out, journal::Kind::BaseChunk, batch_, nowMs(),
                                      journal::BaseChunkPayload(at, base.substr(at, n)));
                slab += n;
            }
        }
        const bool wrote = out.empty() || writeSynced(out);
        if (wrote)
            baseWritten_ += slab;

        lock.lock();
        const std::uint64_t last = taken.empty() ? 0 : taken.back().sequence;
        if (!taken.empty())
            settled_ = std::max(settled_, last);
        retrying = 0;
        failed = !wrote;
        if (wrote) {
            durableUpTo_ = std::max(durableUpTo_, last);
        } else {
            retrying = taken.size();
            pending_.insert(pending_.begin(), std::make_move_iterator(taken.begin()),
                            std::make_move_iterator(taken.end()));
        }
        durable_.notify_all();
        std::vector<Handover> done;
        for (auto it = handovers_.begin(); it != handovers_.end();) {
            if (wrote && it->after > 0 && it->after <= durableUpTo_) {
                done.push_back(std::move(*it));
                it = handovers_.erase(it);
            } else {
                ++it;
            }
        }
        if (!done.empty()) {
            lock.unlock();
            for (const Handover& handover : done)
                ::unlinkat(folder_->Folder().get(), handover.name.c_str(), 0);
            try {
                folder_->Sync();
            } catch (const FileFailure& failure) {
                reportOnce(failure.reason);
            }
            lock.lock();
        }
        if (stopping_ && (pending_.empty() || (failed && pending_.size() == retrying)))
            return;
    }
}

bool JournalWriter::handoverDue() const
{
    // One whose list never reached this journal (it could not be
    // recorded) waits for the save, which removes it too.
    return std::any_of(handovers_.begin(), handovers_.end(),
                       [this](const Handover& handover) { return handover.after > 0 && handover.after <= durableUpTo_; });
}

void JournalWriter::create()
{
    if (folder_ == nullptr)
        folder_ = std::make_unique<StateFolder>(StateFolder::Open());
    const String stem = StateFolder::KeyOf(settingsPath_) + "-" + randomHex();
    const String temporary = stem + ".new";
    const auto make = [&] {
        return FileDescriptor(::openat(folder_->Folder().get(), temporary.c_str(),
                                       O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    FileDescriptor file = make();
    if (file.get() < 0 && errno == ENOENT) {
        // Another run removed the folder, found empty as it closed, since
        // it was opened: it is made again.
        folder_ = std::make_unique<StateFolder>(StateFolder::Open());
        file = make();
    }
    if (file.get() < 0)
        ThrowSystemFailure("openat", errno);
    const int folder = folder_->Folder().get();
    // Locked before it has its name: a start that finds it never finds it
    // unlocked while this run lives.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        ThrowSystemFailure("flock", error);
    }
    journal::Header header;
    header.uid = ::geteuid();
    header.pid = static_cast<std::uint32_t>(::getpid());
    header.settingsPath = settingsPath_;
    header.baseLength = wholeListNeeded_ || base_.empty() ? 0 : base_.size();
    journal::HashBase(base_.View(), header.baseHashLow, header.baseHashHigh);
    String out;
    journal::AppendRecord(out, journal::Kind::Header, batch_, nowMs(), journal::HeaderPayload(header));
    file_ = std::move(file);
    end_ = 0;
    const auto fail = [&](const char* call, int error) {
        file_ = FileDescriptor();
        ::unlinkat(folder, temporary.c_str(), 0);
        ThrowSystemFailure(call, error);
    };
    if (::pwrite(file_.get(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
        fail("pwrite", errno == 0 ? ENOSPC : errno);
    if (::fdatasync(file_.get()) != 0)
        fail("fdatasync", errno);
    if (::renameat(folder, temporary.c_str(), folder, (stem + ".journal").c_str()) != 0)
        fail("renameat", errno);
    end_ = out.size();
    // The header shares its batch with the round that made the journal,
    // whose records were numbered before it: the next round is the next
    // batch, and a crash in it is told from damage.
    name_ = stem + ".journal";
    {
        const std::lock_guard lock(mutex_);
        path_ = folder_->Path() + "/" + name_;
    }
    folder_->Sync();
}

bool JournalWriter::writeSynced(const String& out)
{
    try {
        if (file_.get() < 0)
            create();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t wrote = ::pwrite(file_.get(), out.data() + done, out.size() - done,
                                           static_cast<off_t>(end_ + done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                const int error = wrote == 0 ? ENOSPC : errno;
                // What was written of this round goes again, whole.
                if (::ftruncate(file_.get(), static_cast<off_t>(end_)) != 0) {}
                ThrowSystemFailure("pwrite", error);
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (::fdatasync(file_.get()) != 0)
            ThrowSystemFailure("fdatasync", errno);
        end_ += out.size();
        ++batch_;
        return true;
    } catch (const FileFailure& failure) {
        reportOnce(failure.reason);
        // The folder is looked for afresh next time: it may have been
        // removed, by another run that found it empty, and made again.
        if (file_.get() < 0)
            folder_.reset();
        return false;
    }
}

void JournalWriter::reportOnce(const String& reason)
{
    if (reported_)
        return;
    reported_ = true;
    std::fprintf(stderr, "%s: the changes of this run cannot be kept on the disk as they are made (%s); they are "
                         "still saved when the window closes\n",
                 ProgramName().c_str(), reason.c_str());
}
