#pragma once

#include <memory>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTemporaryDir>

#include "library/FolderPanel.h"
#include "playback/MusicPlayer.h"
#include "support/PlayerRig.h"

namespace quenlo::testing {

// Stands in for the folder dialog: counts how often it is shown and confirms `answer`, if any.
class ScriptedFolderPanel : public FolderPanel {
public:
    FolderPanelResult run(const FolderPanelRequest& request) override;

    int runs = 0;
    QUrl answer;
    bool includeSubfolders = false;
};

// A MainView in an offscreen window over the model rig's player, handed in as the app hands in its
// services. Settings are written before the view (and so the model) is created, as at a restart.
class ViewHarness {
public:
    ViewHarness();
    ~ViewHarness();

    QString dir() const { return m_dir.path(); }
    QString settingsPath() const { return m_dir.filePath("Quenlo.conf"); }
    // A folder under dir() with tagged tones (one second, 44.1 kHz WAV) copied from one rendering.
    QString makeFolder(const QString& name, const QStringList& fileNames,
                       const QMap<QString, QString>& tags = {});
    // "t001.wav", "t002.wav", ... up to `count`: a long list in a known order.
    static QStringList numberedFileNames(int count);
    // Remembers `folder` (and optionally the track) as a previous run would have.
    void rememberFolder(const QString& folder, const QString& trackPath = {});
    void storeBool(const QString& key, bool value);
    void storeGains(const QList<double>& gains);

    // What the root view (MainView or the whole window) needs: the services of this harness.
    QVariantMap initialProperties();
    // Creates the window with MainView, shows it and waits until it has been drawn.
    bool show(QSize size = {640, 560});
    // The application's whole window instead (menus, About), shown; null when it did not come up.
    QQuickWindow* showWindow();
    MusicPlayer& player() const;
    // Shows the equalizer panel and waits until it has slid in.
    bool showEqualizer() const;
    QQuickView& view() const { return *m_view; }
    ScriptedFolderPanel& folderPanel() const { return *m_folderPanel; }

    // The first item named `name` under the window, overlay included; null if none.
    QQuickItem* item(const QString& name) const;
    // All items named `name`, in tree order.
    QList<QQuickItem*> items(const QString& name) const;
    // Every item of the window, overlay included.
    QList<QQuickItem*> allItems() const;
    // The song list's row for `index`, scrolled wholly into view first; null if there is none.
    QQuickItem* row(int index) const;
    QQuickItem* rowPart(int index, const QString& name) const;

    // Lets bindings, animations and a repaint happen.
    void settle(int milliseconds = 50) const;
    void click(QQuickItem* item) const;
    // Saves the whole window as <artifacts>/views-<state>.png.
    void saveGrab(const QString& state) const;

private:
    QTemporaryDir m_dir;
    QString m_tone;
    std::shared_ptr<ScriptedFolderPanel> m_folderPanel = std::make_shared<ScriptedFolderPanel>();
    PlayerRig m_rig;  // the player itself is QML's
    PlayerServicesSource m_services;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QQmlApplicationEngine> m_windowEngine;
};

// Shows the equalizer panel of the views in `window` and waits until it has slid in.
bool showEqualizer(MusicPlayer& player, const QQuickWindow& window);
QString textOf(const QQuickItem* item);
// Whether the item and all its ancestors are visible.
bool shown(const QQuickItem* item);

}  // namespace quenlo::testing
