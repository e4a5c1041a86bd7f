#include "player/module_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace morvanel::player {

// Inflates the zlib stream behind a compressed file's header into a small scratch buffer, counting
// the bytes and keeping none of them.
class ModuleCheck::Inflater {
public:
    enum class State {
        Going,  // wants more of the stream
        Ended,  // the stream is whole
        Broken  // the stream is damaged; the player makes of it what it can
    };

    Inflater() {
        if (inflateInit(&stream) != Z_OK) state = State::Broken;
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates `bytes`, adding what they inflate to to `length`; stops once `length` passes
    // `limit`.
    State inflate(std::string_view bytes, std::uint64_t& length, std::uint64_t limit) {
        while (state == State::Going && !bytes.empty() && length <= limit) {
            const auto piece = static_cast<uInt>(
                std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
            // zlib reads the input without writing it; its interface predates const.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            stream.avail_in = piece;
            inflateInput(length, limit);
            bytes.remove_prefix(piece - stream.avail_in);
        }
        return state;
    }

    State current() const { return state; }

private:
    // Inflates what `stream` holds as input, until it is all taken or the state changes.
    void inflateInput(std::uint64_t& length, std::uint64_t limit) {
        do {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            const int result = ::inflate(&stream, Z_NO_FLUSH);
            length += scratch.size() - stream.avail_out;
            if (result == Z_STREAM_END) {
                state = State::Ended;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                state = State::Broken;
            }
        } while (state == State::Going && length <= limit &&
                 (stream.avail_in > 0 || stream.avail_out == 0));
    }

    z_stream stream{};
    State state = State::Going;
    std::array<Bytef, std::size_t{64} * 1024> scratch{};
};

ModuleCheck::ModuleCheck(std::uint64_t maxModuleBytes) : maxModuleBytes(maxModuleBytes) {}

ModuleCheck::~ModuleCheck() = default;

std::optional<ModuleCheck::Failure> ModuleCheck::read(std::string_view bytes) {
    if (failure) return failure;
    if (!header) {
        if (const auto headerFailure = readHeader(bytes)) return headerFailure;
        if (!header) return std::nullopt;
    }
    if (inflater) {
        inflater->inflate(bytes, length, maxModuleBytes);
    } else {
        length += bytes.size();
    }
    if (length > maxModuleBytes) return fail(Failure::TooLarge);
    return std::nullopt;
}

std::optional<ModuleCheck::Failure> ModuleCheck::finish() {
    if (failure) return failure;
    if (!header) return fail(Failure::NotFlash);
    if (header->compression == ModuleCompression::lzma) {
        // Its length shows only once inflated, and the player inflates no more than the header
        // declares.
        return std::nullopt;
    }
    if (inflater) {
        switch (inflater->current()) {
            case Inflater::State::Going:
                return fail(Failure::Incomplete);  // the stream was cut short
            case Inflater::State::Broken:
                return std::nullopt;
            case Inflater::State::Ended:
                break;
        }
    }
    if (length < header->declared_length) return fail(Failure::Incomplete);
    return std::nullopt;
}

std::optional<ModuleCheck::Failure> ModuleCheck::readHeader(std::string_view& bytes) {
    const std::size_t taken = std::min(bytes.size(), kModuleFileHeaderSize - headerBytes.size());
    headerBytes.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (headerBytes.size() < kModuleFileHeaderSize) return std::nullopt;
    header = read_module_file_header(headerBytes);
    if (!header) return fail(Failure::NotFlash);
    if (header->declared_length > maxModuleBytes) return fail(Failure::TooLarge);
    length = kModuleFileHeaderSize;
    if (header->compression == ModuleCompression::zlib) inflater = std::make_unique<Inflater>();
    return std::nullopt;
}

std::optional<ModuleCheck::Failure> ModuleCheck::fail(Failure failureFound) {
    failure = failureFound;
    inflater.reset();  // its scratch and window go at once
    return failure;
}

}  // namespace morvanel::player
