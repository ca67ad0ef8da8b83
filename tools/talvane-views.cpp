// talvane-views: draws the views off screen for a look at them without the
// program running (the offscreen platform is used when none is set).
//   talvane-views stream-check [DIR]
//       paints a synthetic talk into one waveform as it comes and into another
//       at once, prints how far the two pictures differ and exits 1 when they
//       differ by more than the tolerance, leaving both pictures in DIR
//       (default: the current folder) as stream-check-following.png and
//       stream-check-whole.png.
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <string_view>

namespace {

using namespace talvane;

int usage() {
    std::fputs("usage: talvane-views stream-check [DIR]\n", stderr);
    return 2;
}

int streamCheck(const QString& folder) {
    const auto result = StreamSelfCheck::run();
    if (!result) {
        std::fputs("stream self-check: no light painted\n", stderr);
        return 1;
    }
    std::printf("stream self-check: %d columns painted as they came and at once: %lld bytes differ, by at most %d\n",
                result->total, result->difference.count, result->difference.largest);
    std::fflush(stdout);
    if (result->passed()) return 0;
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "stream-check" && argc <= 3) {
        QApplication app(argc, argv);
        return streamCheck(argc == 3 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    }
    return usage();
}
