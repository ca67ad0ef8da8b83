// talvane-views stream-check [DIR]: the live waveform painted as it comes
// against the same painted at once.

#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "tools/talvane-views/Common.hpp"

#include <QDir>

#include <cstdio>
#include <utility>

namespace talvane::viewstool {

int streamCheck(const QString& folder) {
    // An empty result is reported as no light painted and exits 1 without writing any image.
    const auto result = StreamSelfCheck::run();
    if (!result) {
        std::fputs("stream self-check: no light painted\n", stderr);
        return 1;
    }
    std::printf("stream self-check: %d columns painted as they came and at once: %lld bytes differ, by at most %d\n",
                result->total, result->difference.count, result->difference.largest);
    std::fflush(stdout);
    // A pass returns 0 and writes no image, so both pictures are left in the folder only on
    // failure.
    if (result->passed()) return 0;
    // Each picture goes to its name with .png in the folder. A write error is printed but does not
    // stop the other picture, and the exit status is 1 either way.
    for (const auto& [image, name] :
         {std::pair{&result->following, "stream-check-following"}, std::pair{&result->whole, "stream-check-whole"}}) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(name) + ".png");
        if (const auto error = Snapshots::writePNG(*image, path))
            std::fprintf(stderr, "talvane-views: %s\n", error->toLocal8Bit().constData());
    }
    std::fputs("stream self-check failed: a column painted as it came differs from the same column painted at once\n",
               stderr);
    return 1;
}

} // namespace talvane::viewstool
