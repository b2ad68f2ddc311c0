import QtQuick
import Quenlo
import QtQuick.Controls

// The folder's songs, realised lazily. When the list comes on screen it shows the loaded track's
// row, scrolling as little as possible; nothing else scrolls it but the user. Tab stops at the
// list; the arrow keys then move a keyboard cursor of its own (the row it focuses) and Enter plays
// that row.
ListView {
    id: list

    required property MusicPlayer player

    property bool shownLoadedTrack: false
    // The row the keyboard cursor is on; -1 before the list first has keyboard focus.
    property int cursorIndex: -1

    // Whether the row is realised and lies wholly inside the visible part of the list.
    function rowInView(index) {
        const row = itemAtIndex(index);
        return row !== null && row.y >= contentY && row.y + row.height <= contentY + height;
    }

    // Scrolls by the least amount that shows the row whole.
    function showRow(index) {
        if (index < 0 || index >= count || rowInView(index))
            return;
        // Not ListView.Contain: for a row not built yet it jumps the row to the top first.
        const row = itemAtIndex(index);
        positionViewAtIndex(index, row && row.y < contentY ? ListView.Beginning : ListView.End);
    }

    function showLoadedTrack() {
        if (shownLoadedTrack || height <= 0)
            return;
        shownLoadedTrack = true;
        const loaded = player.currentIndex;
        if (loaded !== undefined)
            showRow(loaded);
    }

    // Where the cursor starts when Tab reaches the list: the loaded row if it is in view, else
    // the first row in view, so that reaching the list does not scroll it.
    function placeCursor() {
        if (cursorIndex >= 0 && cursorIndex < count && rowInView(cursorIndex))
            return;
        const loaded = player.currentIndex;
        if (loaded !== undefined && rowInView(loaded)) {
            cursorIndex = loaded;
            return;
        }
        let top = indexAt(0, contentY + 1);
        if (top >= 0 && !rowInView(top) && top + 1 < count)
            ++top;
        cursorIndex = Math.max(top, 0);
    }

    function moveCursor(step) {
        cursorIndex = Math.max(0, Math.min(count - 1, cursorIndex + step));
        showRow(cursorIndex);
    }

    clip: true
    spacing: 0
    topMargin: 4
    bottomMargin: 4
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    // The view's own current item would take focus and scroll the list; the cursor above is used.
    currentIndex: -1
    keyNavigationEnabled: false
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: "Songs"

    onActiveFocusChanged: {
        if (activeFocus)
            placeCursor();
    }
    onCountChanged: {
        if (cursorIndex >= count)
            cursorIndex = count - 1;
    }
    Keys.onUpPressed: moveCursor(-1)
    Keys.onDownPressed: moveCursor(1)
    Keys.onReturnPressed: player.loadTrack(cursorIndex, true)
    Keys.onEnterPressed: player.loadTrack(cursorIndex, true)

    // Positioning waits until the view has laid itself out at its first real size.
    onHeightChanged: Qt.callLater(showLoadedTrack)
    Component.onCompleted: Qt.callLater(showLoadedTrack)

    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    delegate: SongRow {
        width: ListView.view.width
        player: list.player
        focus: index === list.cursorIndex
    }
}
