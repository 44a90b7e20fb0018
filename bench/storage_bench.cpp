// The storage layer's speed, each operation beside a plain baseline that does
// the same work with nothing but the standard library and the system calls:
//
//   Split/<n>        storage::TextToList into a TStrings
//   SplitBaseline/<n> memchr split into a std::vector<std::string>
//   Join/<n>         storage::ListToText of that list
//   JoinBaseline/<n> reserve-then-append join of the vector
//   IniRead          TIniFile::ReadString of a 10 MiB value
//   IniReadBaseline  open + read of the whole file
//   IniWrite         TIniFile::WriteString of that value (temporary file,
//                    fsync, rename, folder fsync)
//   IniWriteBaseline open + write + fsync of the same bytes in place
//   IniWriteNoSync   open + write of the same bytes, no fsync (for scale)
//
// The items are 1 to 16 printable bytes, none of them ";", none beginning
// or ending with a byte of code 32 or less, so that the split gives back
// exactly the items the text was joined from; every benchmark checks its
// result once outside the timed loop. bench/run.sh prints the ratios.

#include "ini/IniFile.h"
#include "storage/ListTextCodec.h"
#include "core/Strings.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound for the count given to firstItems, which slices the pool of this many items without
// checking its end. Raise it before registering a larger count in itemCounts.
constexpr std::size_t maxItems = 1'000'000;
constexpr std::size_t iniValueBytes = 10u << 20;
const std::string iniSection = "Last Used Items";
const std::string iniKey = "String";

// The same items at every run: a fixed seed.
const std::vector<std::string>& allItems()
{
    // Built at the first call and kept until exit, so that all benchmarks draw on the same pool
    // and its million strings are generated once.
    static const std::vector<std::string> items = [] {
        std::mt19937_64 random(20240601);
        std::uniform_int_distribution<int> length(1, 16);
        // Drawing stops at 125 because pick turns a drawn ";" (59) into 126. The inner bytes thus
        // stay equally likely, with the separator's share handed to a byte that is not otherwise
        // drawn.
        std::uniform_int_distribution<int> inner(32, 125); // 125 stands for 126
        // Starts at 33 where inner starts at 32, which keeps a space from an item's ends, where
        // the codec would trim it. A one-byte item has only ends, so it draws from here too.
        std::uniform_int_distribution<int> edge(33, 125);
        auto pick = [&](std::uniform_int_distribution<int>& from) {
            int c = from(random);
            return static_cast<char>(c == ';' ? 126 : c);
        };
        std::vector<std::string> result;
        result.reserve(maxItems);
        for (std::size_t i = 0; i < maxItems; ++i) {
            std::string item(static_cast<std::size_t>(length(random)), ' ');
            for (std::size_t j = 0; j < item.size(); ++j)
                item[j] = (j == 0 || j + 1 == item.size()) ? pick(edge) : pick(inner);
            result.push_back(std::move(item));
        }
        return result;
    }();
    return items;
}

// Copies the first count items of the pool; count must not exceed maxItems. Callers do this before
// their timed loop, which keeps generation and copying out of the figures.
std::vector<std::string> firstItems(std::size_t count)
{
    const auto& items = allItems();
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::string joinPlain(const std::vector<std::string>& items)
{
    // Counts one separator for each item, one more than the result keeps, so that appending never
    // outgrows the reservation. For "ab" and "c" this is 5: the text grows to "ab;c;" and the last
    // ";" is then dropped.
    std::size_t length = 0;
    for (const auto& item : items)
        length += item.size() + 1;
    std::string text;
    text.reserve(length);
    for (const auto& item : items) {
        text += item;
        text += ';';
    }
    // No items leave the text empty, and pop_back on an empty string is undefined. A single empty
    // item would also give the empty text, which splitPlain reads as no items; the pool's items
    // have at least one byte, so the round trip holds.
    if (!text.empty())
        text.pop_back();
    return text;
}

// Cuts at each ";" and trims nothing. "a;;b" gives "a", "" and "b"; "a;" gives "a" and "", since
// the search over the zero bytes left finds no separator and adds an empty last piece.
void splitPlain(const std::string& text, std::vector<std::string>& out)
{
    // Clearing keeps the vector's capacity, so runs after the first do not grow it again.
    out.clear();
    // Without this, the loop would add one empty item for the empty text.
    if (text.empty())
        return;
    const char* piece = text.data();
    const char* const end = piece + text.size();
    for (;;) {
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        if (separator == nullptr) {
            out.emplace_back(piece, static_cast<std::size_t>(end - piece));
            return;
        }
        out.emplace_back(piece, static_cast<std::size_t>(separator - piece));
        // May now equal end, when the text ends in ";"; the next search then has length 0 and
        // reads nothing.
        piece = separator + 1;
    }
}

bool sameItems(const TStrings& list, const std::vector<std::string>& items)
{
    // Equal counts are settled first, as the loop below indexes the vector by the list's count.
    if (list.Count() != static_cast<int>(items.size()))
        return false;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i) != items[static_cast<std::size_t>(i)])
            return false;
    return true;
}

// ---- split ----------------------------------------------------------------

void Split(benchmark::State& state)
{
    const auto items = firstItems(static_cast<std::size_t>(state.range(0)));
    const std::string text = joinPlain(items);
    // Outlives the loop, so each split after the first starts from a list that still holds the
    // previous result and has to replace it. The check after the loop would catch items left over,
    // by their count.
    TStrings list;
    for (auto _ : state) {
        storage::TextToList(list, text);
        // Makes the compiler treat memory as read here, so that the stores of a split cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    // Looks at the last split only and runs after the timing has stopped. A mismatch marks the
    // benchmark as failed in the report.
    if (!sameItems(list, items))
        state.SkipWithError("the split did not give back the items");
    // The totals cover all iterations; the library divides them by the measured time to give items
    // and bytes per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void SplitBaseline(benchmark::State& state)
{
    const auto items = firstItems(static_cast<std::size_t>(state.range(0)));
    const std::string text = joinPlain(items);
    // One vector kept across runs, as the list is.
    std::vector<std::string> out;
    for (auto _ : state) {
        splitPlain(text, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != items)
        state.SkipWithError("the split did not give back the items");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ---- join -----------------------------------------------------------------

void Join(benchmark::State& state)
{
    const auto items = firstItems(static_cast<std::size_t>(state.range(0)));
    const std::string expected = joinPlain(items);
    TStrings list;
    // The list is filled by the split and not by adding items singly, so the join is timed on a
    // list in the state that TextToList leaves.
    storage::TextToList(list, expected);
    std::string text;
    for (auto _ : state) {
        text = storage::ListToText(list);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    if (text != expected)
        state.SkipWithError("the join did not give the text");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(expected.size()));
}

void JoinBaseline(benchmark::State& state)
{
    const auto items = firstItems(static_cast<std::size_t>(state.range(0)));
    const std::string expected = joinPlain(items);
    std::string text;
    for (auto _ : state) {
        // Each run builds a new string and releases the previous one, so allocation is part of the
        // baseline's time.
        text = joinPlain(items);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    if (text != expected)
        state.SkipWithError("the join did not give the text");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(expected.size()));
}

// ---- settings file ----------------------------------------------------------

// A folder of its own under the system's temporary folder, gone at exit.
const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        // mkdtemp overwrites the six X's in place, which is why the pattern is a writable string
        // and is read again afterwards for the folder's real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "itemlist-bench-XXXXXX").string();
        // A throw leaves the static uninitialised, so a later call would try again.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// A list text of pool items, built once and brought to iniValueBytes exactly. The settings file
// benchmarks share it and count its size as the bytes processed.
const std::string& iniValue()
{
    static const std::string value = [] {
        std::string text;
        for (const auto& item : allItems()) {
            text += item;
            if (text.size() >= iniValueBytes)
                break;
            text += ';';
        }
        // Fixes the length at 10,485,760 bytes whatever the loop gathered: a longer text is cut,
        // perhaps inside an item, and a shorter one is filled up with NUL bytes.
        text.resize(iniValueBytes);
        text.back() = 'x'; // a value ends in no blank, which a read would drop
        return text;
    }();
    return value;
}

// The whole file as TIniFile writes it into an empty folder.
std::string iniFileBytes()
{
    return "[" + iniSection + "]\n" + iniKey + "=" + iniValue() + "\n";
}

// Reads up to the size the file had when opened. One read may return less than asked for, hence
// the loop; the zero fill of the buffer belongs to the time the baseline measures.
std::string readRaw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    struct stat status {};
    ::fstat(fd, &status);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file or an error other than an interruption stops the loop. The result is then
        // cut to the bytes received, and the callers' comparison with the expected bytes shows the
        // shortfall.
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(length);
    return bytes;
}

// Empties the file and writes it in place, with no temporary file or rename. With sync false it
// returns once the system has accepted the bytes, which need not have reached the disk.
void writeRaw(const std::string& path, const std::string& bytes, bool sync)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    // A write may take only part of the bytes; the next one goes on from done. An interrupted call
    // is repeated without moving done.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw std::runtime_error("write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(put);
    }
    if (sync && ::fsync(fd) != 0)
        throw std::runtime_error("fsync " + path + ": " + std::strerror(errno));
    ::close(fd);
}

std::string scratchFile(const char* name)
{
    return (scratchFolder() / name).string();
}

void IniRead(benchmark::State& state)
{
    const std::string path = scratchFile("read.ini");
    // The file is prepared through TIniFile itself before timing starts.
    TIniFile(path).WriteString(iniSection, iniKey, iniValue());
    std::string value;
    for (auto _ : state) {
        // A new TIniFile for each run, so its construction is timed with the read and nothing held
        // in the object carries over to the next.
        value = TIniFile(path).ReadString(iniSection, iniKey, "");
        benchmark::DoNotOptimize(value.data());
    }
    if (value != iniValue())
        state.SkipWithError("the read did not give the value");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(iniValue().size()));
}

void IniReadBaseline(benchmark::State& state)
{
    const std::string path = scratchFile("read-raw.ini");
    const std::string expected = iniFileBytes();
    // Synced before the loop, so that writing this file back to the disk does not overlap the
    // timed reads.
    writeRaw(path, expected, true);
    std::string bytes;
    for (auto _ : state) {
        bytes = readRaw(path);
        benchmark::DoNotOptimize(bytes.data());
    }
    if (bytes != expected)
        state.SkipWithError("the read did not give the file");
    // Counts the value's bytes, not the slightly larger file's, so that the rate compares directly
    // with IniRead's.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(iniValue().size()));
}

void IniWrite(benchmark::State& state)
{
    const std::string path = scratchFile("write.ini");
    // The expected bytes are those of a file with this one section and key, so nothing may be left
    // from an earlier call. The first timed write creates the file; later ones replace the value
    // with itself.
    std::filesystem::remove(path);
    for (auto _ : state)
        TIniFile(path).WriteString(iniSection, iniKey, iniValue());
    if (readRaw(path) != iniFileBytes())
        state.SkipWithError("the write did not give the file");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(iniValue().size()));
}

// Shared body of the two plain writes, which differ only in the fsync. Each passes its own file
// name, so neither writes over the other's file.
void rawWrite(benchmark::State& state, const char* name, bool sync)
{
    const std::string path = scratchFile(name);
    const std::string bytes = iniFileBytes();
    for (auto _ : state)
        writeRaw(path, bytes, sync);
    if (readRaw(path) != bytes)
        state.SkipWithError("the write did not give the file");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(iniValue().size()));
}

void IniWriteBaseline(benchmark::State& state) { rawWrite(state, "write-raw.ini", true); }
void IniWriteNoSync(benchmark::State& state) { rawWrite(state, "write-nosync.ini", false); }

void itemCounts(benchmark::internal::Benchmark* b)
{
    // Each Arg becomes state.range(0) and the number after the slash in the benchmark's name. The
    // larger one uses the whole pool, the limit for firstItems.
    b->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Split)->Apply(itemCounts);
BENCHMARK(SplitBaseline)->Apply(itemCounts);
BENCHMARK(Join)->Apply(itemCounts);
BENCHMARK(JoinBaseline)->Apply(itemCounts);
BENCHMARK(IniRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IniReadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time everywhere: a write waits for the disk, which CPU time misses.
BENCHMARK(IniWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IniWriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IniWriteNoSync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own options out of argv; what is left over counts as unrecognised and
    // ends the program before a scratch folder exists.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    // If no settings file benchmark ran, as with a filter that picks only Split, this call creates
    // the folder and removes it at once. The error code form does not throw on a failed removal,
    // so the exit status stays 0.
    std::filesystem::remove_all(scratchFolder(), ignored);
    return 0;
}
