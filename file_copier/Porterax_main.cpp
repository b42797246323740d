// Porterax: copies one file, "source;destination" on the command line, and ends; a first word
// "--no-sweep" leaves the destination folder's stale temporary files to the caller. The exit code
// tells the caller whether the copy was made; nothing else is written but one line on stderr
// when it failed, or when the copy was made without its source's owner.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_copier/Porterax.h"
#include "platform/SignalCleanup.h"

namespace {

#ifdef DUPLANEXIS_COPIER_TEST_STOPS
// In the copier built for the tests only, never in the one that ships. For tests that end a
// copy part-way: DUPLANEXIS_COPIER_STOP_AT names a step ("created", "copying", "flushed",
// "renamed"); the copier stops itself (SIGSTOP) the first time it reaches that step, so the
// test can kill it there without guessing at timing.
porterax::Step stopStep;
bool stopArmed = false;

void stopOnce(porterax::Step step) {
    if (!stopArmed || step != stopStep) return;
    stopArmed = false;
    platform::stopThisProcess();
}

void armStopFromEnvironment() {
    const char* name = std::getenv("DUPLANEXIS_COPIER_STOP_AT");
    if (!name) return;
    const struct {
        const char* name;
        porterax::Step step;
    } steps[] = {{"created", porterax::Step::Created},
                 {"copying", porterax::Step::Copying},
                 {"flushed", porterax::Step::Flushed},
                 {"renamed", porterax::Step::Renamed}};
    for (const auto& entry : steps) {
        if (std::strcmp(name, entry.name) != 0) continue;
        stopStep = entry.step;
        stopArmed = true;
        porterax::setStepHook(stopOnce);
    }
}
#else
// The shipped copier reads no variable of the environment.
void armStopFromEnvironment() {}
#endif

}  // namespace

int main(int argc, char** argv) {
    porterax::installSignalCleanup();
    armStopFromEnvironment();
    const std::optional<porterax::CopyRequest> request = porterax::parseCommandLine(argc, argv);
    if (!request) {
        std::fputs("Porterax: expected \"source;destination\"\n", stderr);
        return 2;
    }
    std::string error;
    std::string note;
    if (!porterax::copyFile(*request, error, &note)) {
        std::fprintf(stderr, "Porterax: %s\n", error.c_str());
        return 1;
    }
    if (!note.empty()) std::fprintf(stderr, "Porterax: %s\n", note.c_str());
    return 0;
}
