// Reads a Flash module's file as it arrives, and tells as early as it can when the player must not
// be given it: it is no Flash file, it declares or inflates to more than the player may hold, or it
// ends before the length its header declares. Plain C++ over zlib, so that a module is judged
// while it downloads, with no more of it in memory than the download keeps anyway.
//
//   ModuleCheck check(64 << 20);
//   for (chunk : the file, as it arrives) if (auto failure = check.read(chunk)) stop(*failure);
//   if (auto failure = check.finish()) stop(*failure);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lookup/module_header.h"

namespace morvanel::player {

class ModuleCheck {
public:
    enum class Failure {
        NotFlash,    // no Flash file's signature
        TooLarge,    // declares, or inflates to, more than the largest module allowed
        Incomplete,  // ends before the length its header declares
    };

    // `maxModuleBytes`: the largest module, uncompressed and header included, the player may be
    // given.
    explicit ModuleCheck(std::uint64_t maxModuleBytes);
    ~ModuleCheck();
    ModuleCheck(const ModuleCheck&) = delete;
    ModuleCheck& operator=(const ModuleCheck&) = delete;

    // Reads the next bytes of the file. Gives the failure as soon as the bytes so far show one
    // (and the same failure for every later call); nothing while the file may still be fine.
    std::optional<Failure> read(std::string_view bytes);
    // The whole file has been read: gives its failure, if any. A file of fewer than eight bytes
    // is no Flash file.
    std::optional<Failure> finish();

private:
    class Inflater;

    std::optional<Failure> readHeader(std::string_view& bytes);
    std::optional<Failure> fail(Failure failureFound);

    std::uint64_t maxModuleBytes;
    std::string headerBytes;  // the first bytes, until there are kModuleFileHeaderSize of them
    std::optional<ModuleFileHeader> header;
    // The file's length as the player would read it: what arrived, or what it inflated to,
    // header included.
    std::uint64_t length = 0;
    std::unique_ptr<Inflater> inflater;  // for a zlib-compressed file
    std::optional<Failure> failure;
};

}  // namespace morvanel::player
