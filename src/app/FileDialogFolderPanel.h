#pragma once

#include <QPointer>
#include <QWindow>

#include "library/FolderPanel.h"

namespace quenlo {

// The real folder panel: Qt's own QFileDialog in directory mode (not the desktop's native one, which
// could not carry the checkbox). It chooses one folder, the only choice the player asks of it, so the
// request's file and multiple-selection options are not read. Needs a QApplication.
class FileDialogFolderPanel : public FolderPanel {
public:
    // The window the panel belongs to: it opens centred over it and blocks it while open. Without
    // one it opens on its own, wherever the platform puts it.
    void setOwner(QWindow* owner) { m_owner = owner; }
    FolderPanelResult run(const FolderPanelRequest& request) override;

private:
    QPointer<QWindow> m_owner;
};

}  // namespace quenlo
