#pragma once

#include <QString>
#include <QUrl>

namespace quenlo {

struct FolderPanelRequest {
    QString title;
    QString message;
    QString prompt;  // the confirming button's text
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    QUrl startFolder;  // empty: wherever the platform chooses
    QString checkboxTitle;
    bool checkboxOn = false;
};

struct FolderPanelResult {
    static constexpr int kConfirmed = 1;
    int response = 0;
    QUrl url;  // empty when the panel gave no location
    bool checkboxOn = false;
};

// The modal folder panel; the real one (the app's) is a QFileDialog, tests script their own.
class FolderPanel {
public:
    virtual ~FolderPanel() = default;
    // Main thread; returns when the panel is closed.
    virtual FolderPanelResult run(const FolderPanelRequest& request) = 0;
};

}  // namespace quenlo
