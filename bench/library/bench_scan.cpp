// bench_scan FOLDER [RUNS]
// Times MusicPlayer::openFolder with subfolders on FOLDER (warm cache, best and median of RUNS), side
// by side with a single-threaded TagLib loop reading title, artist and album of the same files, and
// the share of the scan spent sorting; then sorts 100,000 names alone.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "RunTiming.h"
#include "engine/NullOutput.h"
#include "library/FileNameOrder.h"
#include "library/FilePaths.h"
#include "library/FolderListing.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsKeys.h"

using namespace quenlo;

namespace {

// The reference: what most Linux players do to show a track.
size_t readTagsWithTagLib(const QList<QUrl>& files) {
    size_t characters = 0;
    for (const QUrl& url : files) {
        // The false turns off reading of the audio properties, so the reference pays for the tags
        // alone and not for working out length or bit rate.
        TagLib::FileRef file(pathBytes(url).constData(), false);
        // A file that TagLib can't open, or that gives no tag, adds nothing to the sum, but the
        // attempt to open it is still part of the measured time.
        if (file.isNull() || file.tag() == nullptr) continue;
        const TagLib::Tag* tag = file.tag();
        characters += tag->title().size() + tag->artist().size() + tag->album().size();
    }
    return characters;
}

// Subfolders are switched on through the settings file. The seeding store lives in its own block,
// so it is destroyed before the player's store opens the same file and finds the value there.
std::unique_ptr<MusicPlayer> playerWithSubfolders(const QString& settingsFile) {
    {
        SettingsStore seed(settingsFile);
        seed.setBool(settingsKeys::includeSubfolders, true);
    }
    PlayerServices services;
    services.settings = std::make_unique<SettingsStore>(settingsFile);
    services.output = std::make_unique<NullOutput>();
    return std::make_unique<MusicPlayer>(std::move(services));
}

// Builds the same list on every run. For i = 1000 the artist is 1000 % 997 = 3, the number 1000 %
// 20 + 1 = 1 and the word lower case, as 1000 is no multiple of 3: "/music/Artist 3/1 track
// 1000.mp3". The trailing i keeps every path distinct.
QList<QByteArray> hundredThousandNames() {
    QList<QByteArray> names;
    for (int i = 0; i < 100000; ++i) {
        names.append(QByteArrayLiteral("/music/Artist ") + QByteArray::number(i % 997) + "/" +
                     QByteArray::number(i % 20 + 1) + (i % 3 ? " track " : " Track ") +
                     QByteArray::number(i) + ".mp3");
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan FOLDER [RUNS]\n");
        return 2;
    }
    const QUrl folder = fileUrlFromPathBytes(QByteArray(argv[1]));
    // At least one run, since timeRuns reads the front of its list of times, which must not be
    // empty. Text that is not a number becomes 0 in atoi and so also gives one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir scratch;
    std::unique_ptr<MusicPlayer> player = playerWithSubfolders(scratch.filePath("Quenlo.conf"));

    player->openFolder(folder, false);  // warms the cache
    if (player->errorMessage()) {
        std::fprintf(stderr, "%s\n", qPrintable(*player->errorMessage()));
        return 1;
    }
    // Listed once outside the timed spans, so the TagLib loop and the sort below work on one fixed
    // set of files.
    const QList<QUrl> files = listAudioFiles(folder, true).files;
    QList<QByteArray> paths;
    for (const QUrl& url : files) paths.append(pathBytes(url));
    // An untimed pass, so that TagLib's first timed run also finds its data cached.
    readTagsWithTagLib(files);

    const Figures scan = timeRuns(runs, [&] { player->openFolder(folder, false); });
    const Figures taglib = timeRuns(runs, [&] { readTagsWithTagLib(files); });
    const Figures listing = timeRuns(runs, [&] { listAudioFiles(folder, true); });
    const Figures sort = timeRuns(runs, [&] {
        // QList shares its data until the first write, so the real copying happens inside the sort
        // and is part of the timed span.
        QList<QByteArray> copy = paths;
        sortByFileName(copy);
    });
    const QList<QByteArray> names = hundredThousandNames();
    const Figures sortLarge = timeRuns(runs, [&] {
        // Without a new copy, each run after the first would be given names that are already
        // sorted.
        QList<QByteArray> copy = names;
        sortByFileName(copy);
    });

    std::printf("tracks                      %lld (worker threads: %d)\n",
                static_cast<long long>(player->tracks().size()),
                QThreadPool::globalInstance()->maxThreadCount());
    std::printf("openFolder with subfolders  best %8.1f ms  median %8.1f ms\n", scan.best, scan.median);
    std::printf("TagLib loop, one thread     best %8.1f ms  median %8.1f ms\n", taglib.best, taglib.median);
    // Below 1 the player is faster: 120 ms against 400 ms gives 0.30. The second figure divides
    // the two medians; it is not a median of per-run ratios.
    std::printf("ratio openFolder/TagLib     best %8.2f     median %8.2f\n", scan.best / taglib.best,
                scan.median / taglib.median);
    std::printf("listing (walk+filter+sort)  best %8.1f ms  median %8.1f ms\n", listing.best, listing.median);
    // The milliseconds are the best run, but the share uses medians: a sort of 5 ms in a scan of
    // 200 ms is 2.5%.
    std::printf("sort of the scan's names    best %8.1f ms  (%.1f%% of the scan, medians)\n", sort.best,
                100.0 * sort.median / scan.median);
    std::printf("sort of 100,000 names       best %8.1f ms  median %8.1f ms\n", sortLarge.best,
                sortLarge.median);
    return 0;
}
