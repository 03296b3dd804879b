// zs-unpack: unpacks a release archive the way the updater does, so that a package is known to be one the
// updater takes before it is published.
//   zs-unpack <archive.tar.gz> <empty directory>

#include "platform/core/unique_fd.hpp"
#include "plugins/updater/archive.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zs-unpack <archive.tar.gz> <empty directory>\n");
        return 2;
    }
    zs::UniqueFd archive(::open(argv[1], O_RDONLY | O_CLOEXEC));
    if (!archive) {
        std::fprintf(stderr, "zs-unpack: cannot open %s: %s\n", argv[1], zs::os_error_text(errno).c_str());
        return 1;
    }
    zs::UniqueFd target(::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target) {
        std::fprintf(stderr, "zs-unpack: cannot open %s: %s\n", argv[2], zs::os_error_text(errno).c_str());
        return 1;
    }
    if (auto unpacked = zs::plugins::updater::unpack_archive(archive.get(), target.get()); !unpacked) {
        std::fprintf(stderr, "zs-unpack: %s\n", unpacked.error().message().c_str());
        return 1;
    }
    return 0;
}
