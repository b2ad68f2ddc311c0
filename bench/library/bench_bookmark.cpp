// bench_bookmark [FOLDERS] [RUNS]
// Times the search for a moved bookmarked folder in a home folder of FOLDERS folders (default 10,000,
// three levels deep, the depth the search covers), best and median of RUNS warm runs: once for a
// folder moved to the deepest level the search covers, once for a folder that is gone (the whole
// search). The reference, in the same run on the same tree: nftw(3) walking it without following
// links, which stats every entry once.
#include <ftw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "RunTiming.h"
#include "library/Bookmark.h"

using namespace quenlo;

namespace {

// `count` folders below `home`, breadth first, three levels; returns the last one made (deepest).
QString makeTree(const QString& home, int count) {
    const int branching = int(std::ceil(std::cbrt(double(count))));
    QStringList level{home};
    QString last;
    int made = 0;
    for (int depth = 0; depth < 3 && made < count; ++depth) {
        QStringList next;
        for (const QString& parent : level) {
            for (int i = 0; i < branching && made < count; ++i, ++made) {
                last = parent + QStringLiteral("/folder %1").arg(i);
                QDir().mkdir(last);
                next.append(last);
            }
        }
        level = next;
    }
    return last;
}

int countEntry(const char*, const struct stat*, int, struct FTW*) {
    return 0;
}

void print(const char* what, const Figures& figures) {
    std::printf("| %s | %.1f ms | %.1f ms |\n", what, figures.best, figures.median);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    QTemporaryDir root;
    const QString home = root.filePath("home");
    QDir().mkpath(home);
    const QString deepest = makeTree(home, folders);
    qputenv("HOME", QFile::encodeName(home));

    // Bookmarked far from the home folder, so that the nearby steps of the search find nothing.
    const QString moving = root.filePath("away/from/Music");
    const QString gone = root.filePath("away/from/Gone");
    QDir().mkpath(moving);
    QDir().mkpath(gone);
    const QByteArray movedBookmark = makeBookmark(moving).value_or(QByteArray());
    const QByteArray goneBookmark = makeBookmark(gone).value_or(QByteArray());
    const QString movedTo = QFileInfo(deepest).path() + "/Music";
    QDir().rename(moving, movedTo);
    QDir(gone).removeRecursively();

    const bool found = resolveBookmark(movedBookmark) == std::optional<QString>(movedTo);
    const bool notFound = !resolveBookmark(goneBookmark);
    std::printf("%d folders below the home folder; moved folder found: %s; gone folder not found: %s\n\n",
                folders, found ? "yes" : "NO", notFound ? "yes" : "NO");
    std::printf("| measure | best | median |\n|---|---|---|\n");
    print("nftw walk of the home folder (reference)",
          timeRuns(runs, [&] { nftw(QFile::encodeName(home).constData(), countEntry, 64, FTW_PHYS); }));
    print("resolve: moved to the deepest level", timeRuns(runs, [&] { resolveBookmark(movedBookmark); }));
    print("resolve: folder gone (whole search)", timeRuns(runs, [&] { resolveBookmark(goneBookmark); }));
    return found && notFound ? 0 : 1;
}
