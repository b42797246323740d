// Porterax: copies one file, "source;destination" on the command line, and ends. The exit code
// tells the caller whether the copy was made; nothing else is written but one line on stderr
// when it failed.

#include <cstdio>

#include "file_copier/Porterax.h"

int main(int argc, char** argv) {
    porterax::installSignalCleanup();
    const std::optional<porterax::CopyRequest> request = porterax::parseCommandLine(argc, argv);
    if (!request) {
        std::fputs("Porterax: expected \"source;destination\"\n", stderr);
        return 2;
    }
    std::string error;
    if (!porterax::copyFile(request->source, request->destination, error)) {
        std::fprintf(stderr, "Porterax: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
