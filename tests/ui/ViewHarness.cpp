#include "ViewHarness.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "engine/NullOutput.h"
#include "playback/SettingsStore.h"
#include "support/Fixtures.h"
#include "ui/ViewSetup.h"

Q_IMPORT_QML_PLUGIN(QuenloPlugin)

namespace quenlo::testing {

FolderPanelResult ScriptedFolderPanel::run(const FolderPanelRequest& /*request*/) {
    ++runs;
    FolderPanelResult result;
    if (answer.isEmpty()) return result;
    result.response = FolderPanelResult::kConfirmed;
    result.url = answer;
    result.checkboxOn = includeSubfolders;
    return result;
}

ViewHarness::ViewHarness()
    : m_services([settingsFile = settingsPath(), panel = m_folderPanel] {
          PlayerServices services;
          services.settings = std::make_unique<SettingsStore>(settingsFile);
          services.output = std::make_unique<NullOutput>();
          services.folderPanel = panel;
          return services;
      }) {}

ViewHarness::~ViewHarness() {
    m_view.reset();
}

QVariantMap ViewHarness::initialProperties() {
    return {{QStringLiteral("services"), QVariant::fromValue(&m_services)}};
}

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
    m_view->setInitialProperties(initialProperties());
    m_view->setSource(QUrl("qrc:/Quenlo/MainView.qml"));
    if (m_view->status() != QQuickView::Ready) return false;
    m_view->resize(size);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get())) return false;
    settle();
    return true;
}

MusicPlayer& ViewHarness::player() const {
    return *qvariant_cast<MusicPlayer*>(m_view->rootObject()->property("player"));
}

bool ViewHarness::showEqualizer() const {
    player().setEqVisible(true);
    QQuickItem* area = item("equalizerArea");
    QQuickItem* panel = item("equalizerPanel");
    return QTest::qWaitFor([&] { return area->height() == panel->height() + 1; }, 3000);
}

QStringList ViewHarness::numberedFileNames(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i) names << QString("t%1.wav").arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

}  // namespace

QList<QQuickItem*> ViewHarness::items(const QString& name) const {
    QList<QQuickItem*> found;
    collect(m_view->contentItem(), name, found);
    return found;
}

QList<QQuickItem*> ViewHarness::allItems() const {
    QList<QQuickItem*> found{m_view->contentItem()};
    for (qsizetype at = 0; at < found.size(); ++at) found += found[at]->childItems();
    return found;
}

QQuickItem* ViewHarness::item(const QString& name) const {
    const QList<QQuickItem*> found = items(name);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QQuickItem* ViewHarness::row(int index) const {
    QQuickItem* list = item("songList");
    if (!list) return nullptr;
    // The list's own least scroll: ListView.Contain leaves a row just below the view outside it.
    QMetaObject::invokeMethod(list, "showRow", Q_ARG(QVariant, index));
    const bool inView = QTest::qWaitFor([&] {
        QVariant whole;
        QMetaObject::invokeMethod(list, "rowInView", Q_RETURN_ARG(QVariant, whole), Q_ARG(QVariant, index));
        return whole.toBool();
    });
    if (!inView) return nullptr;
    QQuickItem* found = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
    return found;
}

QQuickItem* ViewHarness::rowPart(int index, const QString& name) const {
    QQuickItem* rowItem = row(index);
    if (!rowItem) return nullptr;
    QList<QQuickItem*> found;
    collect(rowItem, name, found);
    if (name == "rowBackground" && found.isEmpty()) {
        // The background is the control's own item, not a child of its content.
        return qvariant_cast<QQuickItem*>(rowItem->property("background"));
    }
    return found.isEmpty() ? nullptr : found.constFirst();
}

void ViewHarness::settle(int milliseconds) const {
    QTest::qWait(milliseconds);
    if (m_view) {
        m_view->requestUpdate();
        QTest::qWait(10);
    }
}

void ViewHarness::click(QQuickItem* target) const {
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

void ViewHarness::grab(const QString& state) const {
    m_view->grabWindow().save(fixtures::artifactDir() + "/views-" + state + ".png");
}

QString textOf(const QQuickItem* item) {
    return item->property("text").toString();
}

bool shown(const QQuickItem* item) {
    return item && item->isVisible() && item->opacity() > 0;
}

}  // namespace quenlo::testing
