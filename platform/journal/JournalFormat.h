#pragma once

#include "core/Text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TStrings;

// The bytes of a journal of a run's changes to its list. A journal is a
// run of records, each self-checking:
//
//   u32 magic, u32 kind, u64 batch, u64 time (ms since 1970), u64 length,
//   length bytes of payload, u64 XXH3-64 of all that came before it
//
// in the machine's byte order (the journal is read on the machine that
// wrote it). A change that one step made of several (an Undo that puts an
// item back adds it, then moves it to its place) has ContinuedFlag set in
// the kind of each of its records but the last: a step cut short by a
// crash is dropped whole, never half applied. The first record is the header; the changes follow in the
// order they were made. A batch is what the writer synced at once: a
// record of batch b + 2 was written only after every record of batch b was
// on the disk, which tells a record torn by a crash from one damaged since.
namespace journal {

enum class Kind : std::uint32_t {
    Header = 1,    // who wrote the journal, and for which list
    BaseChunk = 2, // a piece of the list text the run read at its start
    Insert = 3,    // an item put in at index, with its text
    Remove = 4,    // the item at index taken out
    Change = 5,    // the text of the item at index replaced
    Move = 6,      // the item at index moved to its final place to
    Reset = 7,     // the whole list, item by item
};

// Set in a record's kind where the next record belongs to the same step.
constexpr std::uint32_t ContinuedFlag = 0x80000000u;

// Who wrote a journal and what its changes start from: the list text of
// the settings file as the run read it, baseLength bytes with the hash
// baseHash (XXH3-128).
struct Header {
    std::uint32_t version = 1;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    String settingsPath;
    std::uint64_t baseLength = 0;
    std::uint64_t baseHashLow = 0;
    std::uint64_t baseHashHigh = 0;
};

// One change of the list as the journal holds it; text is an inserted or
// changed item's bytes, or for a Reset the whole list (EncodeItems).
struct Change {
    Kind kind;
    int index = 0;
    int to = 0;
    String text;
};

// The largest piece of the base text one record holds.
constexpr std::size_t BaseChunkBytes = std::size_t(1) << 20;

// Appends one record of kind with payload to out; continued where the
// next record belongs to the same step.
void AppendRecord(String& out, Kind kind, std::uint64_t batch, std::uint64_t timeMs, std::string_view payload,
                  bool continued = false);

// The payload of header, of a change, and of a piece of the base from
// offset on.
String HeaderPayload(const Header& header);
String ChangePayload(const Change& change);
String BaseChunkPayload(std::uint64_t offset, std::string_view bytes);

// Every item of items in order, each as its length and its bytes, as a
// Reset holds them.
String EncodeItems(const TStrings& items);

// The hash of a base text, as a header holds it.
void HashBase(std::string_view base, std::uint64_t& low, std::uint64_t& high);

// A record as read: where it lies in the journal, and its payload.
struct Record {
    Kind kind;
    bool continued; // the next record belongs to the same step
    std::uint64_t batch;
    std::uint64_t timeMs;
    std::string_view payload;
};

// How a journal's bytes read.
struct Parsed {
    std::vector<Record> records; // the sound records up to the first that is not
    // Where the records stop short of the end: a torn tail that a crash
    // left (the bytes after it dropped, as the change was never on the
    // disk), or damage (a sound record of a later batch lies past it).
    bool tornTail = false;
    bool damaged = false;
    std::size_t soundBytes = 0;
};

// How far past a break the records are searched for one of a later batch.
constexpr std::size_t TearReach = std::size_t(64) << 20;

// Reads the records of bytes, checking each one.
Parsed ParseRecords(std::string_view bytes);

// The header in payload, or nothing where it does not read as one.
std::optional<Header> ReadHeader(std::string_view payload);

// The change in a record of a change's kind, or nothing where its payload
// does not read as one.
std::optional<Change> ReadChange(const Record& record);

// The piece of the base in a BaseChunk record: its offset and bytes.
std::optional<std::pair<std::uint64_t, std::string_view>> ReadBaseChunk(std::string_view payload);

// Applies change to items, as the run made it; false, and items as they
// were or partly changed, where it does not fit them (an index outside the
// list, a Reset that does not read).
bool Apply(const Change& change, TStrings& items);

} // namespace journal
