// The glTF reader's containers: a GLB (header, JSON chunk, optional binary chunk) or plain JSON,
// told apart by the first four bytes only.
#include <algorithm>
#include <cstring>
#include <new>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_json.hpp"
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

// Bytes in memory, read front to back.
class SpanSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t remaining() const { return bytes_.size() - used_; }

    Result<bool> read(std::uint8_t* out, std::size_t n) {
        if (n > remaining()) return false;
        if (n > 0) std::memcpy(out, bytes_.data() + used_, n);
        used_ += n;
        return true;
    }

    // The JSON chunk is parsed where it lies.
    Result<std::optional<std::span<const std::uint8_t>>> view(std::size_t n) {
        if (n > remaining()) return std::nullopt;
        const auto out = bytes_.subspan(used_, n);
        used_ += n;
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

// An open file, read front to back; the size the file system reports bounds every allocation,
// and a file that turns out shorter than that is a short read.
class FileSource {
public:
    FileSource(platform::InputFile file, std::uint64_t size) : file_(std::move(file)), remaining_(size) {}

    std::uint64_t remaining() const { return remaining_; }

    Result<bool> read(std::uint8_t* out, std::size_t n) {
        if (n > remaining_) return false;
        std::size_t got = 0;
        while (got < n) {
            auto r = file_.read(out + got, n - got);
            if (!r) return std::unexpected(std::move(r.error()));
            if (*r == 0) return false;
            got += *r;
        }
        remaining_ -= n;
        return true;
    }

    Result<std::optional<std::span<const std::uint8_t>>> view(std::size_t n) {
        if (n > remaining_) return std::nullopt;
        held_.resize(n);
        auto ok = read(held_.data(), n);
        if (!ok) return std::unexpected(std::move(ok.error()));
        if (!*ok) return std::nullopt;
        return std::span<const std::uint8_t>(held_);
    }

    platform::InputFile& file() { return file_; }

private:
    platform::InputFile file_;
    std::uint64_t remaining_;
    std::vector<std::uint8_t> held_;
};

// The chunk header: length and type.
template <class Source>
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> chunk_header(Source& source) {
    std::uint8_t header[8];
    auto ok = source.read(header, sizeof header);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return std::nullopt;
    return std::pair{le32(header), le32(header + 4)};
}

// Reads and drops n bytes; false when the source ends first.
template <class Source>
Result<bool> skip(Source& source, std::size_t n) {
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
// route.take instead; nothing when the source ends first.
template <class Source>
Result<std::optional<ByteList>> read_routed_chunk(Source& source, std::size_t length, const ChunkRoute& route) {
    ByteList blob(length);
    std::vector<std::uint8_t> piece(route.ranges.empty() ? 0 : ROUTE_PIECE);
    std::size_t at = 0;
    for (std::size_t r = 0;; ++r) {
        // The bytes up to the range, or after the last one, go into the blob.
        const std::size_t first = r < route.ranges.size() ? route.ranges[r].first : length;
        auto ok = source.read(blob.data() + at, first - at);
        if (!ok) return std::unexpected(std::move(ok.error()));
        if (!*ok) return std::nullopt;
        if (r == route.ranges.size()) break;
        const std::size_t last = route.ranges[r].second;
        for (at = first; at < last;) {
            const std::size_t n = std::min(ROUTE_PIECE, last - at);
            ok = source.read(piece.data(), n);
            if (!ok) return std::unexpected(std::move(ok.error()));
            if (!*ok) return std::nullopt;
            route.take(r, at - first, std::span<const std::uint8_t>(piece.data(), n));
            at += n;
        }
    }
    return std::optional<ByteList>(std::move(blob));
}

// Everything after the magic of a GLB container.
template <class Source>
Result<ReadGltf> read_glb(Source& source, const ChunkRouter* router = nullptr) {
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
            auto document = parse_gltf_json(without_nul_padding(**json));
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
            auto routed = read_routed_chunk(source, bin_length, route);
            if (!routed) return std::unexpected(std::move(routed.error()));
            if (!*routed) return fail(SHORT_READ);
            return ReadGltf{std::move(*document), std::move(*routed)};
        }
        // Read straight into the list that the buffer will own: the binary chunk is never copied.
        blob.emplace(bin_length);
        auto got = source.read(blob->data(), bin_length);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got) return fail(SHORT_READ);
    }

    auto document = parse_gltf_json(without_nul_padding(**json));
    if (!document) return std::unexpected(std::move(document.error()));
    return ReadGltf{std::move(*document), std::move(blob)};
}

Result<ReadGltf> read_json(std::span<const std::uint8_t> text) {
    auto document = parse_gltf_json(text);
    if (!document) return std::unexpected(std::move(document.error()));
    return ReadGltf{std::move(*document), std::nullopt};
}

}  // namespace

Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes) { return read_gltf_bytes(bytes, nullptr); }

Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes, const ChunkRouter& router) {
    try {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), MAGIC, 4) == 0) {
            SpanSource source(bytes.subspan(4));
            return read_glb(source, router ? &router : nullptr);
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
        FileSource source(std::move(*file), *size);
        std::uint8_t magic[4];
        auto ok = source.read(magic, sizeof magic);
        if (!ok) return std::unexpected(std::move(ok.error()));
        if (*ok && std::memcmp(magic, MAGIC, 4) == 0) return read_glb(source, router ? &router : nullptr);
        // Not a GLB container: the whole file is JSON text.
        if (auto rewound = source.file().rewind(); !rewound) return std::unexpected(std::move(rewound.error()));
        auto text = platform::read_rest(source.file(), *size);
        if (!text) return std::unexpected(std::move(text.error()));
        return read_json(*text);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

}  // namespace kalvix::gltf
