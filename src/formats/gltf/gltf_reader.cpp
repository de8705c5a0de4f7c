// The glTF reader's containers: a GLB (header, JSON chunk, optional binary chunk) or plain JSON,
// told apart by the first four bytes only.
#include <algorithm>
#include <cstring>
#include <new>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "platform/file.hpp"

namespace kalvix::gltf {
namespace {

constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;   // "BIN\0"
constexpr std::uint8_t MAGIC[4] = {'g', 'l', 'T', 'F'};

constexpr const char* SHORT_READ = "could not completely read the object";

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Writers pad the JSON chunk to four bytes; spaces are JSON white space, NUL bytes are not.
std::span<const std::uint8_t> without_nul_padding(std::span<const std::uint8_t> json) {
    std::size_t n = json.size();
    while (n > 0 && json[n - 1] == 0) --n;
    return json.first(n);
}

// A source read front to back, whose size bounds every allocation: the bytes in memory, or the
// size the file system reports, where a file that turns out shorter is a short read.
class ChunkSource {
public:
    ChunkSource(ByteSource& source, std::uint64_t size) : source_(source), remaining_(size) {}

    std::uint64_t remaining() const { return remaining_; }

    // Exactly n bytes; false when the source ends first.
    Result<bool> read(std::uint8_t* out, std::size_t n) {
        if (n > remaining_) return false;
        auto ok = read_exact(source_, out, n);
        if (ok && *ok) remaining_ -= n;
        return ok;
    }

    // The JSON chunk, parsed where it lies when the source holds it in memory.
    Result<std::optional<std::span<const std::uint8_t>>> view(std::size_t n) {
        if (n > remaining_) return std::nullopt;
        if (auto in_place = source_.view(n)) {
            remaining_ -= n;
            return in_place;
        }
        held_.resize(n);
        auto ok = read(held_.data(), n);
        if (!ok) return std::unexpected(std::move(ok.error()));
        if (!*ok) return std::nullopt;
        return std::span<const std::uint8_t>(held_);
    }

private:
    ByteSource& source_;
    std::uint64_t remaining_;
    ByteList held_;
};

// The chunk header: length and type.
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> chunk_header(ChunkSource& source) {
    std::uint8_t header[8];
    auto ok = source.read(header, sizeof header);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return std::nullopt;
    return std::pair{le32(header), le32(header + 4)};
}

// Reads and drops n bytes; false when the source ends first.
Result<bool> skip(ChunkSource& source, std::size_t n) {
    std::vector<std::uint8_t> scratch(std::min<std::size_t>(n, ROUTE_PIECE));
    while (n > 0) {
        const std::size_t step = std::min(n, scratch.size());
        auto ok = source.read(scratch.data(), step);
        if (!ok || !*ok) return ok;
        n -= step;
    }
    return true;
}

bool valid_route(const ChunkRoute& route, std::size_t chunk_length) {
    std::size_t end = 0;
    for (const auto& [first, last] : route.ranges) {
        if (first < end || last <= first || last > chunk_length) return false;
        end = last;
    }
    return true;
}

// The binary chunk, whose header has been read, as the blob, with the route's ranges handed to
// route.take instead; nothing when the source ends first. Asks cancelled every CHUNK_CHECK_BYTES
// of the chunk: a chunk can be most of a large file.
Result<std::optional<ByteList>> read_routed_chunk(ChunkSource& source, std::size_t length, const ChunkRoute& route,
                                                  CancelCheck cancelled) {
    ByteList blob(length);
    std::vector<std::uint8_t> piece(route.ranges.empty() ? 0 : ROUTE_PIECE);
    CancelCountdown countdown(cancelled, CHUNK_CHECK_BYTES);
    std::size_t at = 0;
    for (std::size_t r = 0;; ++r) {
        // The bytes up to the range, or after the last one, go into the blob.
        const std::size_t first = r < route.ranges.size() ? route.ranges[r].first : length;
        while (at < first) {
            const std::size_t n = std::min(CHUNK_CHECK_BYTES, first - at);
            auto ok = source.read(blob.data() + at, n);
            if (!ok) return std::unexpected(std::move(ok.error()));
            if (!*ok) return std::nullopt;
            at += n;
            if (countdown.stopped(n)) return fail(LOAD_CANCELLED);
        }
        if (r == route.ranges.size()) break;
        const std::size_t last = route.ranges[r].second;
        while (at < last) {
            const std::size_t n = std::min(ROUTE_PIECE, last - at);
            auto ok = source.read(piece.data(), n);
            if (!ok) return std::unexpected(std::move(ok.error()));
            if (!*ok) return std::nullopt;
            route.take(r, at - first, std::span<const std::uint8_t>(piece.data(), n));
            at += n;
            if (countdown.stopped(n)) return fail(LOAD_CANCELLED);
        }
    }
    return std::optional<ByteList>(std::move(blob));
}

// Everything after the magic of a GLB container; cancelled is asked during the JSON parse and,
// on the routed road, while the binary chunk is read.
Result<ReadGltf> read_glb(ChunkSource& source, const ChunkRouter* router = nullptr, CancelCheck cancelled = {}) {
    std::uint8_t header[8];
    auto ok = source.read(header, sizeof header);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return fail(SHORT_READ);
    if (le32(header) != 2) return fail("unsupported version");
    // The declared length is the slice that holds the chunks; bytes after it are not read.
    const std::uint32_t length = le32(header + 4);
    if (length < 12 || length - 12u > source.remaining()) return fail(SHORT_READ);
    std::uint64_t rest = length - 12u;

    if (rest < 8) return fail(SHORT_READ);
    auto json_header = chunk_header(source);
    if (!json_header) return std::unexpected(std::move(json_header.error()));
    if (!*json_header) return fail(SHORT_READ);
    rest -= 8;
    const auto [json_length, json_type] = **json_header;
    if (json_type == CHUNK_BIN) return fail("was not expecting BIN\\0 chunk");
    if (json_type != CHUNK_JSON) return fail("unknown chunk type");
    if (json_length > rest) return fail("JSON chunk length exceeds that of slice");
    auto json = source.view(json_length);
    if (!json) return std::unexpected(std::move(json.error()));
    if (!*json) return fail(SHORT_READ);
    rest -= json_length;

    std::optional<ByteList> blob;
    if (rest > 0) {
        if (rest < 8) return fail(SHORT_READ);
        auto bin_header = chunk_header(source);
        if (!bin_header) return std::unexpected(std::move(bin_header.error()));
        if (!*bin_header) return fail(SHORT_READ);
        rest -= 8;
        const auto [bin_length, bin_type] = **bin_header;
        if (bin_type == CHUNK_JSON) return fail("was not expecting JSON chunk");
        if (bin_type != CHUNK_BIN) return fail("unknown chunk type");
        if (bin_length > rest) return fail("BIN\\0 chunk length exceeds that of slice");
        if (router) {
            auto document = parse_gltf_json(without_nul_padding(**json), cancelled);
            if (!document) {
                // The chunk is still read, so that a file that cannot be read whole fails with
                // its read error, as when the chunk comes before the parse.
                auto skipped = skip(source, bin_length);
                if (!skipped) return std::unexpected(std::move(skipped.error()));
                if (!*skipped) return fail(SHORT_READ);
                return std::unexpected(std::move(document.error()));
            }
            ChunkRoute route = (*router)(*document, bin_length);
            if (!valid_route(route, bin_length)) route = {};
            auto routed = read_routed_chunk(source, bin_length, route, cancelled);
            if (!routed) return std::unexpected(std::move(routed.error()));
            if (!*routed) return fail(SHORT_READ);
            return ReadGltf{std::move(*document), std::move(*routed), std::move(route.ranges)};
        }
        // Read straight into the list that the buffer will own: the binary chunk is never copied.
        blob.emplace(bin_length);
        auto got = source.read(blob->data(), bin_length);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got) return fail(SHORT_READ);
    }

    auto document = parse_gltf_json(without_nul_padding(**json), cancelled);
    if (!document) return std::unexpected(std::move(document.error()));
    return ReadGltf{std::move(*document), std::move(blob), {}};
}

Result<ReadGltf> read_json(std::span<const std::uint8_t> text) {
    auto document = parse_gltf_json(text);
    if (!document) return std::unexpected(std::move(document.error()));
    return ReadGltf{std::move(*document), std::nullopt, {}};
}

}  // namespace

Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes) { return read_gltf_bytes(bytes, nullptr, {}); }

Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes, const ChunkRouter& router, CancelCheck cancelled) {
    try {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), MAGIC, 4) == 0) {
            MemorySource memory(bytes.subspan(4));
            ChunkSource source(memory, bytes.size() - 4);
            return read_glb(source, router ? &router : nullptr, cancelled);
        }
        return read_json(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

Result<ReadGltf> read_gltf_file(const std::filesystem::path& path) { return read_gltf_file(path, nullptr); }

Result<ReadGltf> read_gltf_file(const std::filesystem::path& path, const ChunkRouter& router) {
    try {
        auto file = platform::InputFile::open(path);
        if (!file) return std::unexpected(std::move(file.error()));
        auto size = file->size();
        if (!size) return std::unexpected(std::move(size.error()));
        ChunkSource source(*file, *size);
        std::uint8_t magic[4];
        auto ok = source.read(magic, sizeof magic);
        if (!ok) return std::unexpected(std::move(ok.error()));
        if (*ok && std::memcmp(magic, MAGIC, 4) == 0) return read_glb(source, router ? &router : nullptr);
        // Not a GLB container: the whole file is JSON text.
        if (auto rewound = file->rewind(); !rewound) return std::unexpected(std::move(rewound.error()));
        auto text = platform::read_rest(*file, *size);
        if (!text) return std::unexpected(std::move(text.error()));
        return read_json(*text);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

}  // namespace kalvix::gltf
