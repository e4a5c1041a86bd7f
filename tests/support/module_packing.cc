/*
 * Converts a Flash module between its uncompressed, zlib and LZMA storage forms for tests and
 * fuzzers. module_body reads the header through read_module_file_header and inflates the body
 * according to its compression flag, into a buffer sized from the declared length. repacked keeps
 * the original version byte and declared length and rewrites the body in the requested form. The
 * LZMA side works on raw LZMA1 streams: encoding writes the properties separately, and decoding
 * rebuilds a .lzma header so lzma_alone_decoder can read them. Every failure throws
 * std::runtime_error.
 */
#include "tests/support/module_packing.h"

#include <lzma.h>
#include <zlib.h>

#include <stdexcept>

namespace morvanel::testing {
namespace {

constexpr std::size_t kLzmaPropertiesSize = 5;

// Least significant byte first: 0x01020304 becomes 04 03 02 01. Used both for the declared length
// after FWS and for the LZMA data length in ZWS.
std::string little_endian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(value & 0xff);
        value >>= 8;
    }
    return bytes;
}

std::string lzma_decoded(std::string_view properties_and_data, std::size_t size) {
    // The properties and an "unknown size" make the header of a .lzma file.
    std::string alone(properties_and_data.substr(0, kLzmaPropertiesSize));
    // These eight bytes take the place of the size field between the properties and the data,
    // which is why the input is split after the first five bytes.
    alone.append(8, '\xff');
    alone.append(properties_and_data.substr(kLzmaPropertiesSize));
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX removes the decoder's memory limit.
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) {
        throw std::runtime_error("cannot start the LZMA decoder");
    }
    // The output is exactly the declared body size, so decoding stops once the body is full and is
    // then cut to what was written.
    std::string body(size, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(alone.data());
    stream.avail_in = alone.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(body.data());
    stream.avail_out = body.size();
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    body.resize(size - stream.avail_out);
    lzma_end(&stream);
    // LZMA_OK is accepted as well as LZMA_STREAM_END, because lzma_code returns LZMA_OK when it
    // stops on a full output buffer before reaching a stream end.
    if (code != LZMA_OK && code != LZMA_STREAM_END) {
        throw std::runtime_error("the LZMA data does not decode");
    }
    return body;
}

}  // namespace

std::string fws_file(std::string_view body, std::uint32_t declared_length, int version) {
    return "FWS" + std::string(1, static_cast<char>(version)) + little_endian32(declared_length) +
           std::string(body);
}

std::string zlib_compressed(std::string_view body) {
    // compressBound is the largest output compress2 can produce; compress2 writes the real length
    // back into size, which then trims out.
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib cannot compress");
    }
    out.resize(size);
    return out;
}

std::string lzma_properties_and_data(std::string_view body) {
    lzma_options_lzma options;
    // Preset 6 sets every other parameter; only the dictionary is changed afterwards.
    lzma_lzma_preset(&options, 6);
    // Room for every module of the project, and quick to set up for each input of a fuzzer.
    options.dict_size = 1U << 16;
    // The properties are encoded from the same filter the encoder runs, so they match the data.
    // LZMA_VLI_UNKNOWN ends the filter chain.
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string properties(kLzmaPropertiesSize, '\0');
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(properties.data())) !=
            LZMA_OK ||
        lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        throw std::runtime_error("cannot start the LZMA encoder");
    }
    // Room for half the input again plus 1 KiB; a 1000-byte body gets 2524 bytes. If the buffer
    // fills first, lzma_code does not reach LZMA_STREAM_END and the call throws.
    std::string data(body.size() + body.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(body.data());
    stream.avail_in = body.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(data.data());
    stream.avail_out = data.size();
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    data.resize(data.size() - stream.avail_out);
    lzma_end(&stream);
    if (code != LZMA_STREAM_END) throw std::runtime_error("LZMA cannot compress");
    return properties + data;
}

std::string module_body(std::string_view module) {
    const auto header = read_module_file_header(module);
    // The declared length counts the whole file, header included. A value below the header size
    // would wrap when subtracted, so such a header is refused.
    if (!header || header->declared_length < kModuleFileHeaderSize) {
        throw std::runtime_error("not a module");
    }
    const std::size_t size = header->declared_length - kModuleFileHeaderSize;
    switch (header->compression) {
        case ModuleCompression::none:
            // An uncompressed body is taken as it stands, whatever the declared length says.
            return std::string(module.substr(kModuleFileHeaderSize));
        case ModuleCompression::zlib: {
            std::string body(size, '\0');
            // uncompress needs the expected size up front and writes back how much it produced;
            // the body is trimmed to that.
            uLongf inflated = size;
            const std::string_view data = module.substr(kModuleFileHeaderSize);
            if (uncompress(reinterpret_cast<Bytef*>(body.data()), &inflated,
                           reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uLong>(data.size())) != Z_OK) {
                throw std::runtime_error("the zlib data does not inflate");
            }
            body.resize(inflated);
            return body;
        }
        case ModuleCompression::lzma:
            // Four bytes of LZMA data length follow the header and are skipped; the properties and
            // raw data come after them.
            return lzma_decoded(module.substr(kModuleFileHeaderSize + 4), size);
    }
    return {};
}

std::string repacked(std::string_view module, ModuleCompression compression) {
    const std::string body = module_body(module);
    // Bytes 3 to 7 are one version byte and four bytes of declared length, so the repacked file
    // declares the same uncompressed size.
    const std::string head(module.substr(3, 5));  // the version and the declared length
    switch (compression) {
        case ModuleCompression::none:
            return "FWS" + head + body;
        case ModuleCompression::zlib:
            return "CWS" + head + zlib_compressed(body);
        case ModuleCompression::lzma: {
            const std::string packed = lzma_properties_and_data(body);
            // The ZWS length field counts only the compressed data, so the five property bytes are
            // subtracted before the properties and data are appended.
            return "ZWS" + head +
                   little_endian32(
                       static_cast<std::uint32_t>(packed.size() - kLzmaPropertiesSize)) +
                   packed;
        }
    }
    return {};
}

}  // namespace morvanel::testing
