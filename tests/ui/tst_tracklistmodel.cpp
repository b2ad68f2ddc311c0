/*
 * Checks that TrackListModel mirrors a MusicPlayer's track list and reports changes as row
 * insertions and removals instead of a reset. A short tone is generated once and copied under
 * different names into folders below one temporary directory. Each test opens such a folder in a
 * fresh player, attaches a model, then rescans or switches folder and compares titles, and for
 * rescans also the signals sent.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "playback/MusicPlayer.h"
#include "support/Fixtures.h"
#include "support/PlayerRig.h"
#include "ui/TrackListModel.h"

using namespace quenlo;

namespace {

// Reads the titles through the model's public interface in row order, so a comparison covers row
// count, order and content together.
QStringList titlesOf(const TrackListModel& model) {
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.data(model.index(row), TrackListModel::TitleRole).toString();
    return titles;
}

}  // namespace

// Rows follow the player's tracks, keyed by file: a rescan keeps the rows of files still listed.
class TrackListModelTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_tone;
    // Numbers the settings files, s1.conf, s2.conf and so on, so that no player starts with what
    // an earlier one stored.
    int m_players = 0;

    // Needs the tone from initTestCase, which Qt Test runs first. QFile::copy does not overwrite,
    // so a name already in the folder makes this return false.
    bool addFile(const QString& folder, const QString& name) {
        return QFile::copy(m_tone, folder + "/" + name);
    }

    std::unique_ptr<MusicPlayer> makePlayer() {
        return testing::makePlayer({.settingsPath = m_dir.filePath(QString("s%1.conf").arg(++m_players))})
            .player;
    }

private slots:
    void initTestCase() {
        m_tone = m_dir.filePath("tone.wav");
        fixtures::Tone tone;
        tone.seconds = 0.2;
        QVERIFY(fixtures::makeTone(m_tone, tone));
    }

    void followsRescansKeyedByFile_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        // Insertions and removals count signals, not rows: neighbouring rows that come or go
        // together are expected in a single signal.
        QTest::addColumn<int>("insertions");
        QTest::addColumn<int>("removals");
        QTest::newRow("same files") << QStringList{"a.wav", "b.wav"} << QStringList{} << QStringList{} << 0
                                    << 0;
        QTest::newRow("one added in the middle")
            << QStringList{"a.wav", "c.wav"} << QStringList{"b.wav"} << QStringList{} << 1 << 0;
        // a.wav goes before b.wav and c.wav after it, so the two new rows are not adjacent and
        // need two insertions.
        QTest::newRow("added at both ends")
            << QStringList{"b.wav"} << QStringList{"a.wav", "c.wav"} << QStringList{} << 2 << 0;
        QTest::newRow("two apart removed") << QStringList{"a.wav", "b.wav", "c.wav", "d.wav"} << QStringList{}
                                           << QStringList{"a.wav", "c.wav"} << 0 << 2;
        QTest::newRow("replaced") << QStringList{"a.wav", "b.wav"} << QStringList{"c.wav"}
                                  << QStringList{"a.wav"} << 1 << 1;
        // Both rows are adjacent, so one removal covers them, whereas a.wav and c.wav above are
        // kept apart by b.wav and take two.
        QTest::newRow("all gone") << QStringList{"a.wav", "b.wav"} << QStringList{}
                                  << QStringList{"a.wav", "b.wav"} << 0 << 1;
    }
    void followsRescansKeyedByFile() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        QFETCH(int, insertions);
        QFETCH(int, removals);

        // The data tag names the folder, which keeps the files of one data row out of the others
        // in the shared temporary directory.
        const QString folder = m_dir.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : before) QVERIFY(addFile(folder, name));
        auto player = makePlayer();
        player->openFolder(QUrl::fromLocalFile(folder), false);

        TrackListModel model;
        model.setPlayer(player.get());
        QCOMPARE(titlesOf(model), before);

        // The spies are attached after setPlayer, so the first filling of the model is not
        // counted, only what the rescan causes.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy counts(&model, &TrackListModel::countChanged);
        for (const QString& name : added) QVERIFY(addFile(folder, name));
        for (const QString& name : removed) QVERIFY(QFile::remove(folder + "/" + name));
        player->reloadFolder();

        // For "replaced", a and b plus c, less a, leaves b.wav and c.wav. Sorting is needed
        // because added names are appended, while the model lists files by name.
        QStringList expected = before + added;
        for (const QString& name : removed) expected.removeAll(name);
        expected.sort();
        QCOMPARE(titlesOf(model), expected);
        QCOMPARE(model.count(), expected.size());
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(removedRows.size(), removals);
        // The count signal is due only when the total differs: "replaced" inserts one row and
        // removes one, stays at two rows and must send none.
        QCOMPARE(counts.size(), expected.size() == before.size() ? 0 : 1);
    }

    void anotherFolderReplacesTheRows() {
        const QString first = m_dir.filePath("first");
        const QString second = m_dir.filePath("second");
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        QVERIFY(addFile(first, "a.wav") && addFile(second, "x.wav") && addFile(second, "y.wav"));
        auto player = makePlayer();
        player->openFolder(QUrl::fromLocalFile(first), false);
        TrackListModel model;
        model.setPlayer(player.get());

        player->openFolder(QUrl::fromLocalFile(second), false);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(titlesOf(model), (QStringList{"x.wav", "y.wav"}));
        const QModelIndex row = model.index(1);
        QCOMPARE(model.data(row, TrackListModel::FileTypeRole).toString(), "WAV");
        QCOMPARE(model.data(row, TrackListModel::FilePathRole).toString(), second + "/y.wav");
        QCOMPARE(model.data(row, TrackListModel::UrlRole).toUrl(), QUrl::fromLocalFile(second + "/y.wav"));
        // Two rows exist, so index 2 is one past the end and must yield an invalid QVariant.
        QVERIFY(!model.data(model.index(2), TrackListModel::TitleRole).isValid());
    }
};

QTEST_MAIN(TrackListModelTest)
#include "tst_tracklistmodel.moc"
