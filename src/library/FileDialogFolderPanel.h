#pragma once

#include "library/FolderPanel.h"

namespace quenlo {

// The real folder panel: Qt's own QFileDialog in directory mode (not the desktop's native one, which
// could not carry the checkbox). Needs a QApplication.
class FileDialogFolderPanel : public FolderPanel {
public:
    FolderPanelResult run(const FolderPanelRequest& request) override;
};

}  // namespace quenlo
