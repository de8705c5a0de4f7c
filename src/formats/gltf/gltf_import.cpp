// A glTF model with the bytes of all its buffers: from the GLB binary chunk, from data URIs, or
// from files inside the model's folder.
#include <algorithm>
#include <new>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "base/local_path.hpp"
#include "base/text.hpp"
#include "base/uri_codec.hpp"
#include "platform/file.hpp"

namespace kalvix {
namespace {

Result<ByteList> resolve_data_uri(std::string_view uri, CancelCheck cancelled) {
    // The caller has already checked the "data:" prefix, and these are its five characters, so for
    // "data:x;base64,..." the header is "x;base64".
    const std::string_view rest = uri.substr(5);
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return fail("Invalid glTF data URI.");
    const std::string_view header = rest.substr(0, comma);
    // Base64 payloads are percent-decoded too, and first.
    auto payload = percent_decode(rest.substr(comma + 1), cancelled);
    // A failed percent decode is passed on as it is, and a header without ";base64" makes the
    // percent-decoded bytes the payload.
    if (!payload || !header.ends_with(";base64")) return payload;
    return base64_decode(*payload, cancelled);
}

Result<ByteList> resolve_uri_bytes(const std::optional<std::filesystem::path>& base_folder, std::string_view uri,
                                   CancelCheck cancelled = {}) {
    if (uri.starts_with("data:")) return resolve_data_uri(uri, cancelled);
    // Without a folder, as for import_gltf_bytes, a file URI cannot be read and only data URIs
    // resolve.
    if (!base_folder) return fail("The preview requires embedded glTF resources.");
    const ByteList decoded = percent_decode(uri);
    // File names must be UTF-8 after percent decoding, because they become a char8_t path below.
    if (auto error = utf8_error(decoded)) return fail(std::move(*error));
    const std::u8string_view text(reinterpret_cast<const char8_t*>(decoded.data()), decoded.size());
    // An absolute path given to operator/ would replace base_folder, so only relative local paths
    // may be joined.
    if (!is_relative_local_path(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()))) {
        return fail("The glTF buffer URI must point to a relative local file.");
    }
    return platform::read_file(*base_folder / std::filesystem::path(text));
}

}  // namespace

Result<ByteList> resolve_uri(const std::optional<std::filesystem::path>& base_folder, std::string_view uri,
                             CancelCheck cancelled) {
    // Running out of memory becomes an error result rather than an escaping exception.
    try {
        return resolve_uri_bytes(base_folder, uri, cancelled);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

Result<std::vector<ByteList>> load_buffers(const gltf::Document& document, std::optional<ByteList> blob,
                                           const std::optional<std::filesystem::path>& base_folder,
                                           CancelCheck cancelled) {
    try {
        std::vector<ByteList> buffers;
        // One entry is kept per document buffer, so an entry's index equals its buffer's index.
        buffers.reserve(document.buffers.size());
        for (const gltf::Buffer& buffer : document.buffers) {
            if (!buffer.uri) {
                if (!blob) return fail("The GLB binary chunk is missing.");
                // The blob can fill only one buffer, because after the reset a later buffer
                // without a URI fails as missing.
                buffers.push_back(std::move(*blob));
                blob.reset();
            } else {
                auto bytes = resolve_uri_bytes(base_folder, *buffer.uri, cancelled);
                if (!bytes) return std::unexpected(std::move(bytes.error()));
                buffers.push_back(std::move(*bytes));
            }
            // A shorter buffer fails, but a longer one, such as a padded binary chunk, is kept
            // whole.
            if (buffers.back().size() < buffer.byte_length) return fail("A glTF buffer is shorter than declared.");
        }
        return buffers;
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

// A null router makes the overload below read with plain read_gltf_file.
Result<GltfImport> import_gltf(const std::filesystem::path& path) { return import_gltf(path, nullptr); }

namespace {

// The buffers of what the reader gave, with the ranges it never stored.
Result<GltfImport> imported(Result<gltf::ReadGltf> read, const std::optional<std::filesystem::path>& base_folder,
                            CancelCheck cancelled = {}) {
    if (!read) return std::unexpected(std::move(read.error()));
    auto buffers = load_buffers(read->document, std::move(read->blob), base_folder, cancelled);
    if (!buffers) return std::unexpected(std::move(buffers.error()));
    GltfImport out{std::move(read->document), std::move(*buffers), 0, std::move(read->unset_ranges)};
    // The blob went to the first buffer without a URI, as load_buffers hands it out.
    while (out.unset_buffer < out.document.buffers.size() && out.document.buffers[out.unset_buffer].uri) {
        ++out.unset_buffer;
    }
    return out;
}

}  // namespace

Result<GltfImport> import_gltf(const std::filesystem::path& path, const gltf::ChunkRouter& router) {
    std::filesystem::path base = path.parent_path();
    // A bare file name has an empty parent, so its relative URIs resolve against the current
    // folder.
    if (base.empty()) base = ".";
    return imported(router ? gltf::read_gltf_file(path, router) : gltf::read_gltf_file(path), base);
}

Result<GltfImport> import_gltf_bytes(std::span<const std::uint8_t> bytes, const gltf::ChunkRouter& router,
                                     CancelCheck cancelled) {
    // The same cancel check is asked both while reading and while decoding data URIs.
    return imported(gltf::read_gltf_bytes(bytes, router, cancelled), std::nullopt, cancelled);
}

std::optional<std::span<const std::uint8_t>> buffer_data(const std::vector<ByteList>& buffers, std::size_t buffer) {
    // An out-of-range index gives nothing rather than an empty span.
    if (buffer >= buffers.size()) return std::nullopt;
    return std::span<const std::uint8_t>(buffers[buffer]);
}

}  // namespace kalvix

namespace kalvix::gltf {

std::optional<std::size_t> BufferData::size(std::size_t buffer) const {
    if (buffer >= buffers_->size()) return std::nullopt;
    return (*buffers_)[buffer].size();
}

std::optional<std::span<const std::uint8_t>> BufferData::range(std::size_t buffer, std::size_t offset,
                                                               std::size_t length) const {
    if (buffer >= buffers_->size()) return std::nullopt;
    const ByteList& bytes = (*buffers_)[buffer];
    // The check is written as `bytes.size() - offset` so that offset + length never overflows:
    // with size 100, offset 90 and length 20, 20 > 10 refuses the read.
    if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
    // A read of zero bytes meets no range, so it passes even at an unset position.
    if (unset_ && buffer == unset_buffer_ && length > 0) {
        // The first unset range that ends after offset is the only one that can meet the bytes.
        const auto after = std::upper_bound(unset_->begin(), unset_->end(), offset,
                                            [](std::size_t at, const auto& range) { return at < range.second; });
        // With ranges [10,20) and [40,50), a read at offset 25 of length 20 finds [40,50), and 40
        // < 45 refuses it. With length 10 the read ends at 35, so it passes.
        if (after != unset_->end() && after->first < offset + length) return std::nullopt;
    }
    return std::span<const std::uint8_t>(bytes).subspan(offset, length);
}

}  // namespace kalvix::gltf
