/*
 * Tests how the bytes of glTF buffers are obtained. It covers the percent, base64 and UTF-8 codecs
 * and the check that a path names a plain relative local file. It also covers resolve_uri, which
 * turns a buffer URI into bytes; load_buffers, which pairs the declared buffers with their URIs or
 * the GLB binary chunk; and import_gltf, which does all of this from a file path. Failures come
 * back as Result errors whose text is compared exactly, so the wording is part of what is tested.
 * Without a base folder only data URIs resolve; with one, files are read only from inside it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/gltf/gltf_document.hpp"
#include "base/local_path.hpp"
#include "base/text.hpp"
#include "base/uri_codec.hpp"
#include "support/cancel_counter.hpp"
#include "support/gltf_test_files.hpp"
#include "platform/file.hpp"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using gltf_test::bytes_of;
using gltf_test::glb;
using gltf_test::TempFolder;

// On success these return a fixed text, so an expected error that never came prints something
// readable.
std::string message_of(const Result<ByteList>& r) { return r ? "(no error)" : r.error().message; }
std::string message_of(const Result<GltfImport>& r) { return r ? "(no error)" : r.error().message; }

// Wraps the body of a buffers array in the smallest document that passes validation.
std::string with_buffers(std::string_view buffers) {
    return R"({"asset":{"version":"2.0"},"buffers":[)" + std::string(buffers) + "]}";
}

// ---------------------------------------------------------------- codecs

TEST(PercentDecode, EscapesAndEverythingElse) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"%41%42", "AB"}, {"%4a%4A", "JJ"}, {"a+b", "a+b"}, {"%", "%"},       {"%4", "%4"},
        {"%zz%41", "%zzA"}, {"100%", "100%"}, {"%%41", "%A"}, {"mesh%20data.bin", "mesh data.bin"},
    };
    // Only a percent sign followed by two hex digits, in either case, is decoded. Anything else,
    // including '+' and a lone or short escape, stays as written, so in %%41 the first sign stays
    // and %41 becomes A.
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), bytes_of(c.out)) << c.in;
    // Escapes produce raw bytes, including zero and values above 127, not text.
    EXPECT_EQ(percent_decode("%00%ff"), (ByteList{0, 255}));
}

// Input must come in whole groups of four with '=' only at the end. Which of the padding and
// length messages appears depends on the length and the '=' signs, as the cases record. A symbol
// outside the standard alphabet, such as a space, the URL-safe '-', or an '=' in mid-text, is
// named by its byte value and offset. The last symbol before padding must have zero in the bits
// the padding drops; 'R' and 'J' do not, so those inputs are refused.
TEST(Base64, RulesAndMessages) {
    const struct {
        std::string_view in;
        std::optional<ByteList> out;
        const char* message;
    } cases[] = {
        {"", ByteList{}, nullptr},
        {"AAEC", ByteList{0, 1, 2}, nullptr},
        {"QUI=", ByteList{65, 66}, nullptr},
        {"QQ==", ByteList{65}, nullptr},
        {"+/+/", ByteList{0xFB, 0xFF, 0xBF}, nullptr},
        {"QUI", std::nullopt, "Invalid padding"},
        {"QQ", std::nullopt, "Invalid padding"},
        {"QQ=", std::nullopt, "Invalid padding"},
        {"QUJD=", std::nullopt, "Invalid padding"},
        {"QQ===", std::nullopt, "Invalid padding"},
        {"QUJDR", std::nullopt, "Invalid input length: 5"},
        {"Q===", std::nullopt, "Invalid padding"},
        {"Q==", std::nullopt, "Invalid input length: 3"},
        {"QU I", std::nullopt, "Invalid symbol 32, offset 2."},
        {"QQ==QQ==", std::nullopt, "Invalid symbol 61, offset 2."},
        {"QU-_", std::nullopt, "Invalid symbol 45, offset 2."},
        {"QR==", std::nullopt, "Invalid last symbol 82, offset 1."},
        {"QUJ=", std::nullopt, "Invalid last symbol 74, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(bytes_of(c.in));
        if (c.out) {
            ASSERT_TRUE(r) << c.in << ": " << r.error().message;
            EXPECT_EQ(*r, *c.out) << c.in;
        } else {
            EXPECT_EQ(message_of(r), c.message) << c.in;
        }
    }
}

TEST(UriCodecs, AskToStopBeforeEachPieceOfALongText) {
    // P is the piece size. Judging by the askings expected, the decoders ask the check before each
    // piece after the first.
    constexpr std::size_t P = URI_CODEC_PIECE;
    // Escapes straddle the ends of the pieces; three pieces, so two askings.
    std::string escaped;
    // 2P/3 + 10 escapes of three bytes each come to about 2P + 30 bytes, which is three pieces.
    for (std::size_t i = 0; i < 2 * P / 3 + 10; ++i) escaped += "%41";
    // Two pieces of symbols and a group: two askings while checking them, two while decoding.
    const ByteList symbols(2 * P + 4, 'A');
    const struct {
        const char* name;
        std::function<Result<ByteList>(CancelCheck)> decode;
        ByteList expected;
        int askings;
    } cases[] = {
        {"percent", [&](CancelCheck c) { return percent_decode(escaped, c); }, ByteList(escaped.size() / 3, 'A'), 2},
        {"base64", [&](CancelCheck c) { return base64_decode(symbols, c); }, ByteList(symbols.size() / 4 * 3, 0), 4},
    };
    for (const auto& c : cases) {
        testing::CancelCounter never;
        const auto whole = c.decode(never.check());
        ASSERT_TRUE(whole) << c.name;
        EXPECT_EQ(*whole, c.expected) << c.name;
        EXPECT_EQ(never.asked, c.askings) << c.name;
        // For each asking in turn, answering yes there must end the decode with the cancel
        // message, and the decoder must not ask again.
        for (int yes_at = 1; yes_at <= c.askings; ++yes_at) {
            testing::CancelCounter counter{yes_at};
            EXPECT_EQ(message_of(c.decode(counter.check())), "The preview was cancelled.") << c.name << yes_at;
            EXPECT_EQ(counter.asked, yes_at) << c.name << " stops at once";
        }
    }
    // A text of one piece is never asked about.
    testing::CancelCounter first{1};
    EXPECT_TRUE(percent_decode(std::string(P, 'a'), first.check()));
    EXPECT_TRUE(base64_decode(ByteList(P, 'A'), first.check()));
    EXPECT_EQ(first.asked, 0);
}

TEST(Utf8Error, Messages) {
    const struct {
        ByteList in;
        const char* message;
    } cases[] = {
        {bytes_of("plain"), nullptr},
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, nullptr},
        {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
        {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xF5}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{'x', 'y', 0xC3, 'a'}, "invalid utf-8 sequence of 1 bytes from index 2"},
        {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xE2, 0x82, 'a'}, "invalid utf-8 sequence of 2 bytes from index 0"},
        {{0xF0, 0x9F, 0x98, 'a'}, "invalid utf-8 sequence of 3 bytes from index 0"},
        {{'a', 0xC3}, "incomplete utf-8 byte sequence from index 1"},
        {{0xF0, 0x9F, 0x98}, "incomplete utf-8 byte sequence from index 0"},
    };
    // An error names how many bytes were taken as the bad sequence and where it starts. A sequence
    // cut off by the end of the input is reported as incomplete instead.
    for (const auto& c : cases) {
        const auto error = utf8_error(c.in);
        if (c.message) {
            EXPECT_EQ(error.value_or("(none)"), c.message);
        } else {
            // gtest evaluates the text after << only when the check fails, so *error is read only
            // when an error exists.
            EXPECT_FALSE(error) << *error;
        }
    }
}

TEST(IsRelativeLocalPath, RefusesWhatWindowsReadsDifferently) {
    using namespace std::string_literals;
    // Refused texts include an embedded NUL and components that Windows trims or treats as
    // special, such as a trailing dot or space, a leading or padded "..", or "...". Device names
    // like con, NUL, aux, COM1 and LPT9 are also refused in any case, with an extension, before a
    // space, or inside a subfolder.
    for (const std::string& text : {"a\0b"s, ".. /x.bin"s, "sub/.../x"s, "mesh.bin."s, "mesh.bin "s, "con"s,
                                   "NUL.bin"s, "sub/aux.png"s, "com1"s, "LPT9.txt"s, "con .bin"s, "CONIN$"s}) {
        EXPECT_FALSE(is_relative_local_path(text)) << text;
    }
    // A device name only counts when it is the whole name before the extension, so console, a bare
    // com, com10 and nully are ordinary names.
    for (const char* text : {"console.bin", "com.bin", "com10", "nully", "./x", "a.b/c"}) {
        EXPECT_TRUE(is_relative_local_path(text)) << text;
    }
}

// ---------------------------------------------------------------- resolve_uri

TEST(ResolveUri, DataUris) {
    const struct {
        std::string_view uri;
        std::optional<ByteList> bytes;
        const char* message;
    } cases[] = {
        {"data:application/octet-stream;base64,AAEC", ByteList{0, 1, 2}, nullptr},
        {"data:,%41%42", ByteList{65, 66}, nullptr},
        {"data:;base64,QUI%3D", ByteList{65, 66}, nullptr},
        {"data:,", ByteList{}, nullptr},
        {"data:text/plain;BASE64,QUI=", bytes_of("QUI="), nullptr},
        {"data:text/plain;base64 ,QUI=", bytes_of("QUI="), nullptr},
        {"data:a,b,c", bytes_of("b,c"), nullptr},
        {"data:text/plain;base64", std::nullopt, "Invalid glTF data URI."},
        {"data:", std::nullopt, "Invalid glTF data URI."},
        {"data:;base64,QUI", std::nullopt, "Invalid padding"},
        {"data:;base64,QU%20I", std::nullopt, "Invalid symbol 32, offset 2."},
    };
    // The media type is ignored, and only a lowercase ";base64" right before the first comma
    // switches to base64. The payload is percent-decoded first, so QUI%3D becomes the padded QUI=,
    // and %20 turns into a space that base64 then rejects.
    for (const auto& c : cases) {
        // A data URI needs no folder, so the preview's loader resolves it too.
        for (const auto& base : {std::optional<fs::path>{}, std::optional<fs::path>{"."}}) {
            auto r = resolve_uri(base, c.uri);
            if (c.bytes) {
                ASSERT_TRUE(r) << c.uri << ": " << r.error().message;
                EXPECT_EQ(*r, *c.bytes) << c.uri;
            } else {
                EXPECT_EQ(message_of(r), c.message) << c.uri;
            }
        }
    }
}

TEST(ResolveUri, FilesInsideTheModelsFolderOnly) {
    TempFolder outer;
    // The folder "model" sits inside outer, and a mesh.bin beside it must never be reached.
    const fs::path folder = outer.path() / "model";
    outer.write("model/mesh data.bin", ByteList{1});
    outer.write("model/mesh.bin", ByteList{2});
    outer.write("model/sub/mesh.bin", ByteList{3});
    outer.write("mesh.bin", ByteList{4});  // beside the folder: never to be read
    const struct {
        std::string_view uri;
        std::uint8_t byte;
    } found[] = {{"mesh%20data.bin", 1}, {"mesh.bin", 2}, {"./mesh.bin", 2}, {"sub/mesh.bin", 3}, {"sub%2Fmesh.bin", 3}};
    // Percent escapes are decoded before the path is used, so %20 is a space and %2F a separator.
    for (const auto& f : found) {
        auto r = resolve_uri(folder, f.uri);
        ASSERT_TRUE(r) << f.uri << ": " << r.error().message;
        EXPECT_EQ(*r, ByteList{f.byte}) << f.uri;
    }
    // Each of these is refused after decoding. The list covers parent steps however they are
    // written, absolute and UNC paths, drive-relative and drive paths, a colon stream name, empty
    // text and an embedded NUL.
    for (const char* uri : {"../mesh.bin", "%2E%2E/mesh.bin", "sub/../../mesh.bin", "/mesh.bin",
                            "//server/share/mesh.bin", "\\\\server\\share\\mesh.bin", "C:mesh.bin", "C:\\mesh.bin",
                            "C:/mesh.bin", "mesh.bin:stream", "%2E%2E%5Cmesh.bin", "", "mesh.bin%00.png"}) {
        EXPECT_EQ(message_of(resolve_uri(folder, uri)), "The glTF buffer URI must point to a relative local file.")
            << uri;
    }
    // A missing file yields the operating system's own message, compared through os_error_text so
    // the test matches the host's wording.
    EXPECT_EQ(message_of(resolve_uri(folder, "missing.bin")), platform::os_error_text(2));
    // The decoded name must be valid UTF-8, and the codec's message is passed through unchanged.
    EXPECT_EQ(message_of(resolve_uri(folder, "%C3(.bin")), "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(message_of(resolve_uri(folder, "a%E2%82")), "incomplete utf-8 byte sequence from index 1");
    // Without a folder (the preview) only data URIs resolve.
    for (const char* uri : {"mesh.bin", "../mesh.bin", "", "DATA:,x", "http://host/x.bin"}) {
        // "DATA:" in capitals is not taken as a data URI, and neither is any other scheme.
        EXPECT_EQ(message_of(resolve_uri(std::nullopt, uri)), "The preview requires embedded glTF resources.") << uri;
    }
}

// ---------------------------------------------------------------- load_buffers and import_gltf

TEST(LoadBuffers, BlobGoesToTheFirstBufferWithoutUri) {
    // Of the three buffers, only the middle one has no URI, so it receives the blob. The blob is
    // kept at its full four bytes although byteLength is 3.
    const auto read = gltf::read_gltf_bytes(
        bytes_of(with_buffers(R"({"byteLength":2,"uri":"data:,ab"},{"byteLength":3},{"byteLength":1,"uri":"data:,c"})")));
    ASSERT_TRUE(read) << read.error().message;
    auto buffers = load_buffers(read->document, ByteList{1, 2, 3, 0}, std::nullopt);
    ASSERT_TRUE(buffers) << buffers.error().message;
    EXPECT_EQ(*buffers, (std::vector<ByteList>{bytes_of("ab"), {1, 2, 3, 0}, bytes_of("c")}));

    const struct {
        std::string_view buffers;
        std::optional<ByteList> blob;
        const char* message;
    } failures[] = {
        {R"({"byteLength":1},{"byteLength":1})", ByteList{1, 2, 3, 4}, "The GLB binary chunk is missing."},
        {R"({"byteLength":1})", std::nullopt, "The GLB binary chunk is missing."},
        {R"({"byteLength":5})", ByteList{1, 2, 3, 4}, "A glTF buffer is shorter than declared."},
        {R"({"byteLength":3,"uri":"data:,ab"})", std::nullopt, "A glTF buffer is shorter than declared."},
        {R"({"byteLength":1,"uri":"data:;base64,QQ="},{"byteLength":1})", ByteList{1}, "Invalid padding"},
        {R"({"byteLength":1,"uri":"mesh.bin"})", std::nullopt, "The preview requires embedded glTF resources."},
    };
    // The blob serves only one buffer: a second URI-less buffer finds none left, and with no blob
    // at all even the first one is missing. A buffer shorter than its byteLength fails whether its
    // bytes came from the blob or a data URI. A data URI's own decoding error is passed through as
    // it is.
    for (const auto& f : failures) {
        const auto doc = gltf::read_gltf_bytes(bytes_of(with_buffers(f.buffers)));
        ASSERT_TRUE(doc) << doc.error().message;
        auto r = load_buffers(doc->document, f.blob, std::nullopt);
        EXPECT_EQ(r ? "(no error)" : r.error().message, f.message) << f.buffers;
    }
}

TEST(ImportGltf, GlbAndJsonWithTheirNeighbours) {
    TempFolder folder;
    folder.write("mesh data.bin", ByteList{7, 8, 9});
    // A GLB whose chunk is longer than byteLength keeps it whole; the file buffer is found beside it.
    const auto glb_path = folder.write(
        "model.glb", glb(with_buffers(R"({"byteLength":2},{"byteLength":3,"uri":"mesh%20data.bin"})"), ByteList{5, 6}));
    // glb pads the chunk {5, 6} to four bytes and the padding is kept, so the first buffer reads
    // {5, 6, 0, 0}. The file buffer is found in the same folder as the GLB.
    auto imported = import_gltf(glb_path);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->buffers, (std::vector<ByteList>{{5, 6, 0, 0}, {7, 8, 9}}));
    // buffer_data gives a buffer's bytes by index, and nothing for an index past the list.
    ASSERT_TRUE(buffer_data(imported->buffers, 1));
    EXPECT_EQ(buffer_data(imported->buffers, 1)->size(), 3u);
    EXPECT_FALSE(buffer_data(imported->buffers, 2));

    const auto json_path = folder.write("model.gltf", bytes_of(with_buffers(R"({"byteLength":1})")));
    // A plain JSON file has no binary chunk, so a URI-less buffer has nothing to take.
    EXPECT_EQ(message_of(import_gltf(json_path)), "The GLB binary chunk is missing.");
    const auto missing = folder.write("other.gltf", bytes_of(with_buffers(R"({"byteLength":1,"uri":"nothing.bin"})")));
    EXPECT_EQ(message_of(import_gltf(missing)), platform::os_error_text(2));
    EXPECT_EQ(message_of(import_gltf(folder.path() / "absent.glb")), platform::os_error_text(2));
    const auto bad = folder.write("bad.gltf", bytes_of(R"({"asset":{"version":"2.0"},"extensionsRequired":["X"]})"));
    // Validation problems come back as a single message that starts "invalid glTF:".
    EXPECT_EQ(message_of(import_gltf(bad)), "invalid glTF: extensionsRequired[0]: Unsupported extension;");
}

TEST(ImportGltf, PathWithoutFolderUsesTheCurrentOne) {
    TempFolder folder;
    folder.write("side.bin", ByteList{42});
    folder.write("plain.gltf", bytes_of(with_buffers(R"({"byteLength":1,"uri":"side.bin"})")));
    // The working directory is changed only for the import and restored before any assertion, so a
    // failing ASSERT, which returns early, cannot skip restoring it.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    // A bare file name has no parent folder, so its buffers are looked up in the working
    // directory.
    auto imported = import_gltf("plain.gltf");
    fs::current_path(previous);
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->buffers, std::vector<ByteList>{{42}});
}

}  // namespace
}  // namespace kalvix
