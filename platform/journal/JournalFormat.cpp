/*
 * Turns a journal's records into bytes and back, and replays changes on a list. A writer builds a
 * payload with HeaderPayload, ChangePayload or BaseChunkPayload and frames it with AppendRecord. A
 * reader takes the frames apart with ParseRecords, which also judges how the bytes end, and passes
 * each payload to the matching Read function. Apply then carries out one decoded change. The
 * payload builders and their readers must agree on the order and width of the fields.
 */
#include "journal/JournalFormat.h"

#include "core/Strings.h"

#include <xxhash.h>

#include <cstring>

namespace journal {

namespace {

constexpr std::uint32_t magic = 0x4c4a4c49; // "ILJL"
// The head holds the magic at 0, the kind at 4, the batch at 8, the time at 16 and the payload's
// length at 24, so the payload starts at 32. A record with an empty payload takes 40 bytes. The
// offsets used with at below rely on this layout.
constexpr std::size_t headBytes = 4 + 4 + 8 + 8 + 8;
constexpr std::size_t sumBytes = 8;

// Values go out in the machine's own byte order and width, so T must be a plain fixed-width type.
template <class T>
void put(String& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads a value of type T from the front of bytes and moves past it.
template <class T>
bool take(std::string_view& bytes, T& value)
{
    // On too few bytes neither bytes nor value is changed.
    if (bytes.size() < sizeof value)
        return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return true;
}

// Checks no bounds: the caller must know that the value lies within bytes. The copy is needed
// because a record may start at an unaligned address.
template <class T>
T at(std::string_view bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The length of the sound record at the front of bytes, or 0.
std::size_t soundRecordAt(std::string_view bytes)
{
    if (bytes.size() < headBytes + sumBytes || at<std::uint32_t>(bytes, 0) != magic)
        return 0;
    const auto length = at<std::uint64_t>(bytes, 24);
    // The size test above keeps this subtraction from wrapping, and comparing this way round means
    // that a huge length cannot overflow a sum.
    if (length > bytes.size() - headBytes - sumBytes)
        return 0;
    const std::size_t whole = headBytes + static_cast<std::size_t>(length);
    // The sum covers the head as well as the payload, so a changed kind or batch is caught too.
    if (XXH3_64bits(bytes.data(), whole) != at<std::uint64_t>(bytes, whole))
        return 0;
    return whole + sumBytes;
}

bool isChange(Kind kind)
{
    return kind == Kind::Insert || kind == Kind::Remove || kind == Kind::Change || kind == Kind::Move
        || kind == Kind::Reset;
}

} // namespace

void AppendRecord(String& out, Kind kind, std::uint64_t batch, std::uint64_t timeMs, std::string_view payload,
                  bool continued)
{
    // out may already hold other records; the sum must cover this one alone.
    const std::size_t start = out.size();
    put(out, magic);
    put(out, static_cast<std::uint32_t>(kind) | (continued ? ContinuedFlag : 0));
    put(out, batch);
    put(out, timeMs);
    put(out, static_cast<std::uint64_t>(payload.size()));
    out.append(payload);
    put(out, XXH3_64bits(out.data() + start, out.size() - start));
}

String HeaderPayload(const Header& header)
{
    String out;
    put(out, header.version);
    put(out, header.uid);
    put(out, header.pid);
    put(out, header.baseLength);
    put(out, header.baseHashLow);
    put(out, header.baseHashHigh);
    // The path goes last and without a length: ReadHeader takes what is left of the payload as the
    // path.
    out.append(header.settingsPath);
    return out;
}

String ChangePayload(const Change& change)
{
    String out;
    put(out, static_cast<std::int32_t>(change.index));
    if (change.kind == Kind::Move)
        put(out, static_cast<std::int32_t>(change.to));
    // A Reset has no index, so its payload is the text alone, in the form EncodeItems gives. An
    // Insert of "ab" takes 4 + 2 bytes, a Move without text 4 + 4.
    if (change.kind == Kind::Reset)
        out.clear();
    out.append(change.text);
    return out;
}

String BaseChunkPayload(std::uint64_t offset, std::string_view bytes)
{
    String out;
    out.reserve(sizeof offset + bytes.size());
    put(out, offset);
    out.append(bytes);
    return out;
}

// Writes the count, then each item behind its length, so an item may hold any bytes, line breaks
// included. The items "a" and "bcd" take 8 + 9 + 11 = 28 bytes. The Reset case of Apply reads this
// back.
String EncodeItems(const TStrings& items)
{
    std::size_t size = sizeof(std::uint64_t);
    for (int i = 0; i < items.Count(); ++i)
        size += sizeof(std::uint64_t) + items.Strings(i).size();
    String out;
    out.reserve(size);
    put(out, static_cast<std::uint64_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i) {
        const std::string_view item = items.Strings(i);
        put(out, static_cast<std::uint64_t>(item.size()));
        out.append(item);
    }
    return out;
}

void HashBase(std::string_view base, std::uint64_t& low, std::uint64_t& high)
{
    const XXH128_hash_t hash = XXH3_128bits(base.data(), base.size());
    low = hash.low64;
    high = hash.high64;
}

Parsed ParseRecords(std::string_view bytes)
{
    Parsed parsed;
    std::size_t offset = 0;
    std::uint64_t lastBatch = 0;
    while (offset < bytes.size()) {
        // A sound record is at least 40 bytes long, so 0 can only mean a break, and each round
        // moves forward.
        const std::size_t length = soundRecordAt(bytes.substr(offset));
        if (length == 0)
            break;
        const std::string_view record = bytes.substr(offset, length);
        const auto payloadLength = static_cast<std::size_t>(at<std::uint64_t>(record, 24));
        const auto kind = at<std::uint32_t>(record, 4);
        // The payload is a view into bytes, which must outlive the records.
        parsed.records.push_back(Record{static_cast<Kind>(kind & ~ContinuedFlag), (kind & ContinuedFlag) != 0,
                                        at<std::uint64_t>(record, 8), at<std::uint64_t>(record, 16),
                                        record.substr(headBytes, payloadLength)});
        lastBatch = parsed.records.back().batch;
        offset += length;
    }
    parsed.soundBytes = offset;
    if (offset == bytes.size())
        return parsed;
    // Without one sound record there is no journal to tell damage in.
    if (parsed.records.empty()) {
        parsed.damaged = true;
        return parsed;
    }
    // A crash leaves unsynced pages of the last batch or two missing (the
    // last synced batch's records are whole, the next one's may not be):
    // any sound record past the break then belongs to at most the batch
    // after the last sound one. One of a later batch was written after the
    // break was on the disk, so the break is damage.
    // The search for them reaches as far as a crash can tear, two rounds
    // of the writer with room to spare, not to the end of whatever follows:
    // a file run on by gigabytes would hold the start for as long. What
    // lies beyond counts as torn.
    parsed.tornTail = true;
    const std::string_view mark(reinterpret_cast<const char*>(&magic), sizeof magic);
    const std::string_view reach = bytes.substr(0, std::min(bytes.size(), offset + TearReach));
    for (std::size_t next = reach.find(mark, offset + 1); next != std::string_view::npos;
         next = reach.find(mark, next + 1)) {
        // The mark may also turn up inside a payload or in torn bytes; only a match with a valid
        // sum counts. The test looks at bytes and not at reach, so a record that starts within
        // reach may end beyond it.
        if (soundRecordAt(bytes.substr(next)) == 0)
            continue;
        // With 7 as the last sound batch, a record of batch 8 past the break still fits a crash,
        // while one of batch 9 shows damage.
        if (at<std::uint64_t>(bytes, next + 8) > lastBatch + 1) {
            parsed.tornTail = false;
            parsed.damaged = true;
            break;
        }
    }
    return parsed;
}

// Checks only that the fixed fields are there; the version and the user are for the caller to
// judge.
std::optional<Header> ReadHeader(std::string_view payload)
{
    Header header;
    if (!take(payload, header.version) || !take(payload, header.uid) || !take(payload, header.pid)
        || !take(payload, header.baseLength) || !take(payload, header.baseHashLow)
        || !take(payload, header.baseHashHigh))
        return std::nullopt;
    header.settingsPath = String(payload);
    return header;
}

std::optional<Change> ReadChange(const Record& record)
{
    if (!isChange(record.kind))
        return std::nullopt;
    Change change{record.kind, 0, 0, String()};
    std::string_view payload = record.payload;
    if (record.kind == Kind::Reset) {
        change.text = String(payload);
        return change;
    }
    std::int32_t index = 0;
    if (!take(payload, index))
        return std::nullopt;
    // The index is taken as it stands, even a negative one: Apply tests it against the list.
    change.index = index;
    if (record.kind == Kind::Move) {
        std::int32_t to = 0;
        if (!take(payload, to))
            return std::nullopt;
        change.to = to;
    }
    const bool holdsText = record.kind == Kind::Insert || record.kind == Kind::Change;
    // Remove and Move carry no text, so bytes left over mean that the payload is not what its kind
    // says.
    if (!holdsText && !payload.empty())
        return std::nullopt;
    change.text = String(payload);
    return change;
}

std::optional<std::pair<std::uint64_t, std::string_view>> ReadBaseChunk(std::string_view payload)
{
    std::uint64_t offset = 0;
    if (!take(payload, offset))
        return std::nullopt;
    return std::pair{offset, payload};
}

// Each case tests its change before touching items, so a false return leaves the list as it was.
bool Apply(const Change& change, TStrings& items)
{
    const int count = items.Count();
    const auto inList = [count](int index) { return index >= 0 && index < count; };
    switch (change.kind) {
    case Kind::Insert:
        // An index equal to count is allowed and appends. Otherwise the new item is added at the
        // end and moved into place: with three items and index 1 it goes from 3 to 1.
        if (change.index < 0 || change.index > count)
            return false;
        items.Add(change.text);
        if (change.index != count)
            items.Move(count, change.index);
        return true;
    case Kind::Remove:
        if (!inList(change.index))
            return false;
        items.Delete(change.index);
        return true;
    case Kind::Change:
        if (!inList(change.index))
            return false;
        items.SetStrings(change.index, change.text);
        return true;
    case Kind::Move:
        if (!inList(change.index) || !inList(change.to))
            return false;
        items.Move(change.index, change.to);
        return true;
    case Kind::Reset: {
        std::string_view bytes = change.text;
        std::uint64_t n = 0;
        // Each item needs at least the 8 bytes of its length, so a count above a eighth of the
        // remaining bytes cannot be true. Testing it before Reserve keeps a false count from
        // asking for huge memory, and the last limit keeps it within an int.
        if (!take(bytes, n) || n > bytes.size() / sizeof(std::uint64_t) || n > 0x7fffffffu)
            return false;
        // The list is built apart and assigned only once the bytes have been read to their exact
        // end.
        TStrings list;
        list.Reserve(static_cast<int>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t length = 0;
            if (!take(bytes, length) || length > bytes.size())
                return false;
            list.Add(bytes.substr(0, static_cast<std::size_t>(length)));
            bytes.remove_prefix(static_cast<std::size_t>(length));
        }
        if (!bytes.empty())
            return false;
        items.Assign(list);
        return true;
    }
    // These kinds describe the journal and the base text, not a change to the list, so they do not
    // apply.
    case Kind::Header:
    case Kind::BaseChunk:
        break;
    }
    return false;
}

} // namespace journal
