import QtQuick
import Quenlo
import QtQuick.Controls

// The folder's songs, realised lazily. When the list comes on screen it shows the loaded track's
// row, scrolling as little as possible; nothing else scrolls it.
ListView {
    id: list

    required property MusicPlayer player

    property bool shownLoadedTrack: false

    function showLoadedTrack() {
        if (shownLoadedTrack || height <= 0)
            return;
        shownLoadedTrack = true;
        const loaded = player.currentIndex;
        if (loaded === undefined || loaded < 0 || loaded >= count)
            return;
        // Not ListView.Contain: for a row not built yet it jumps the row to the top first.
        const row = itemAtIndex(loaded);
        if (row && row.y >= contentY && row.y + row.height <= contentY + height)
            return;
        positionViewAtIndex(loaded, row && row.y < contentY ? ListView.Beginning : ListView.End);
    }

    clip: true
    spacing: 0
    topMargin: 4
    bottomMargin: 4
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    Accessible.role: Accessible.List
    Accessible.name: "Songs"

    // Positioning waits until the view has laid itself out at its first real size.
    onHeightChanged: Qt.callLater(showLoadedTrack)
    Component.onCompleted: Qt.callLater(showLoadedTrack)

    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    delegate: SongRow {
        width: ListView.view.width
        player: list.player
    }
}
