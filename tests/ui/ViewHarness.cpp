/*
 * Hosts the real QML views in a test, with services that come from a player rig, a temporary
 * settings file and a scripted folder panel. A test first prepares folders and settings, then
 * calls show() for the main view or showWindow() for the whole application window, because the
 * settings are meant to be in place before the player exists. The QML side creates the player, and
 * the harness reads it back from the root object. Items are then found by name, and the waiting
 * helpers let layout, animation and drawing catch up before a test looks at the result.
 */
#include "ViewHarness.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "playback/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"
#include "ui/ViewSetup.h"

// The QML module is a static plugin. Nothing else refers to its symbols, so without this line the
// linker could leave it out and its types would be unknown to the engine.
Q_IMPORT_QML_PLUGIN(QuenloPlugin)

namespace quenlo::testing {

FolderPanelResult ScriptedFolderPanel::run(const FolderPanelRequest& /*request*/) {
    ++runs;
    FolderPanelResult result;
    // An empty answer plays the user who closes the dialog: the result keeps its defaults, but the
    // run is still counted.
    if (answer.isEmpty()) return result;
    result.response = FolderPanelResult::kConfirmed;
    result.url = answer;
    result.checkboxOn = includeSubfolders;
    return result;
}

// The lambda captures this and reads the settings path, the panel and the rig when it is called.
// Those members are declared before m_services, so they are constructed earlier and destroyed
// later.
ViewHarness::ViewHarness()
    : m_services([this] {
          return makeServices({.settingsPath = settingsPath(), .folderPanel = m_folderPanel}, m_rig);
      }) {}

// The QML objects were given a pointer to m_services, so both engines go first, while the services
// and the rig still exist.
ViewHarness::~ViewHarness() {
    m_windowEngine.reset();
    m_view.reset();
}

// Passes the address of the member, not a copy, so the harness has to outlive the view that
// receives it.
QVariantMap ViewHarness::initialProperties() {
    return {{QStringLiteral("services"), QVariant::fromValue(&m_services)}};
}

// Returns the folder's path, or an empty string when a file could not be made. The tags apply to
// the files of one call; a second call with the same name adds files to the same folder.
// QFile::copy() does not overwrite, so repeating an untagged WAV name fails.
QString ViewHarness::makeFolder(const QString& name, const QStringList& fileNames,
                                const QMap<QString, QString>& tags) {
    const QString folder = m_dir.filePath(name);
    QDir().mkpath(folder);
    for (const QString& fileName : fileNames) {
        const QString path = folder + "/" + fileName;
        if (tags.isEmpty() && fileName.endsWith(".wav")) {
            // One rendering serves every untagged WAV: copying is far quicker than ffmpeg.
            if (m_tone.isEmpty()) {
                m_tone = m_dir.filePath("tone.wav");
                if (!fixtures::makeTone(m_tone)) return {};
            }
            if (!QFile::copy(m_tone, path)) return {};
        } else {
            fixtures::Tone tone;
            tone.tags = tags;
            if (!fixtures::makeTone(path, tone)) return {};
        }
    }
    return folder;
}

// Without a track path only the folder is stored, and an earlier stored track is left alone.
void ViewHarness::rememberFolder(const QString& folder, const QString& trackPath) {
    SettingsStore store(settingsPath());
    store.setString("Quenlo.folderPath", folder);
    if (!trackPath.isEmpty()) store.setString("Quenlo.lastTrackPath", trackPath);
}

void ViewHarness::storeBool(const QString& key, bool value) {
    SettingsStore(settingsPath()).setBool(key, value);
}

void ViewHarness::storeGains(const QList<double>& gains) {
    SettingsStore(settingsPath()).setDoubleArray("Quenlo.eqGains", gains);
}

bool ViewHarness::show(QSize size) {
    m_view = std::make_unique<QQuickView>();
    setUpViews(*m_view->engine());
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    // Has to come before setSource(), which creates the root object and applies these properties
    // while doing so.
    m_view->setInitialProperties(initialProperties());
    m_view->setSource(QUrl("qrc:/Quenlo/MainView.qml"));
    // The source is a built-in resource and loads at once, so anything but Ready here means an
    // error in the QML.
    if (m_view->status() != QQuickView::Ready) return false;
    m_view->resize(size);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get())) return false;
    settle();
    return true;
}

QQuickWindow* ViewHarness::showWindow() {
    m_windowEngine = std::make_unique<QQmlApplicationEngine>();
    setUpViews(*m_windowEngine);
    m_windowEngine->setInitialProperties(initialProperties());
    m_windowEngine->load(QUrl("qrc:/Quenlo/QuenloWindow.qml"));
    // A failed load leaves no root object, so this also catches errors in the QML.
    if (m_windowEngine->rootObjects().size() != 1) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(m_windowEngine->rootObjects().constFirst());
    // The engine owns the window. The pointer stays valid until the harness is destroyed or
    // showWindow() is called again.
    return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

// Works only after show(), since it reads the player from the main view's root object.
MusicPlayer& ViewHarness::player() const {
    return *qvariant_cast<MusicPlayer*>(m_view->rootObject()->property("player"));
}

bool ViewHarness::showEqualizer() const {
    // The qualification is required: inside the class the plain name finds the member, which hides
    // the free function.
    return testing::showEqualizer(player(), *m_view);
}

QStringList ViewHarness::numberedFileNames(int count) {
    QStringList names;
    // Pads to three digits so that names sort in number order: 7 gives "t007.wav" and 12 gives
    // "t012.wav".
    for (int i = 1; i <= count; ++i) names << QString("t%1.wav").arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

QList<QQuickItem*> ViewHarness::items(const QString& name) const {
    return itemsNamed(m_view->contentItem(), name);
}

QList<QQuickItem*> ViewHarness::allItems() const {
    return testing::allItems(*m_view);
}

QQuickItem* ViewHarness::item(const QString& name) const {
    return itemNamed(*m_view, name);
}

QQuickItem* ViewHarness::row(int index) const {
    QQuickItem* list = item("songList");
    if (!list) return nullptr;
    // The list's own least scroll: ListView.Contain leaves a row just below the view outside it.
    QMetaObject::invokeMethod(list, "showRow", Q_ARG(QVariant, index));
    // Scrolling may take several frames, so the list is asked repeatedly until the row lies wholly
    // in view. An index that never gets there ends in the timeout and a null result.
    const bool inView = QTest::qWaitFor([&] {
        QVariant whole;
        QMetaObject::invokeMethod(list, "rowInView", Q_RETURN_ARG(QVariant, whole), Q_ARG(QVariant, index));
        return whole.toBool();
    });
    if (!inView) return nullptr;
    QQuickItem* found = nullptr;
    // A ListView creates items only around the visible part, so this is asked after the scroll.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
    return found;
}

QQuickItem* ViewHarness::rowPart(int index, const QString& name) const {
    QQuickItem* rowItem = row(index);
    if (!rowItem) return nullptr;
    const QList<QQuickItem*> found = itemsNamed(rowItem, name);
    if (name == "rowBackground" && found.isEmpty()) {
        // The background is the control's own item, not a child of its content.
        return qvariant_cast<QQuickItem*>(rowItem->property("background"));
    }
    return found.isEmpty() ? nullptr : found.constFirst();
}

void ViewHarness::settle(int milliseconds) const {
    QTest::qWait(milliseconds);
    // After showWindow() alone there is no m_view, and only the first wait applies.
    if (m_view) {
        m_view->requestUpdate();
        QTest::qWait(10);
    }
}

void ViewHarness::click(QQuickItem* target) const {
    // Scene coordinates match window coordinates, which is what mouseClick() expects. The click
    // goes to whatever lies on top at the item's centre.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

void ViewHarness::saveGrab(const QString& state) const {
    testing::saveGrab(*m_view, "views-" + state);
}

bool showEqualizer(MusicPlayer& player, const QQuickWindow& window) {
    player.setEqVisible(true);
    QQuickItem* area = itemNamed(window, "equalizerArea");
    QQuickItem* panel = itemNamed(window, "equalizerPanel");
    // The area grows as the panel slides in, and its final height is the panel's plus 1. Missing
    // items give false at once; otherwise the wait ends after 3 seconds.
    return area && panel && QTest::qWaitFor([&] { return area->height() == panel->height() + 1; }, 3000);
}

QString textOf(const QQuickItem* item) {
    return item->property("text").toString();
}

bool shown(const QQuickItem* item) {
    // isVisible() already takes hidden parents into account, while opacity() is the item's own
    // value. A null item counts as not shown, so callers may pass the result of a failed search.
    return item && item->isVisible() && item->opacity() > 0;
}

}  // namespace quenlo::testing
