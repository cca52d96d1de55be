// Writes the compressed copy of a database file, and optionally its plain
// form with the header lengthened to match, for comparing the two.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/compressed.h"

namespace {

void Write(const char *path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PLAIN COMPRESSED [PLAIN_WITH_LONG_HEADER]\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::vector<std::uint8_t> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Write(argv[2], itdb::test::Compress(plain));
        if (argc == 4) Write(argv[3], itdb::test::WithLongHeader(plain));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
