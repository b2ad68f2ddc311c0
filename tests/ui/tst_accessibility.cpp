/*
 * Reads the application window through Qt's accessibility interface and compares what is found
 * there with what a screen reader should announce. The tree is flattened into a list of Node
 * values, in tree order, so a missing, extra or reordered control shows up as a difference. A test
 * stores its folder and settings in a ViewHarness, opens the window through RealWindow and takes
 * the tree, either once or again after each change to the player. A failed comparison of whole
 * trees prints the list that was found. The cases cover the start without a folder, a list of
 * songs with the equalizer open, values that follow the player, and the error alert.
 */
#include <QAccessible>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "ViewHarness.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

// One node of the accessibility tree as a screen reader reads it.
struct Node {
    // One of the words roleName() gives; nodes without such a word are not recorded.
    QString role;
    QString name;
    // Holds the tooltip for buttons and the spoken value for sliders, for example "80 %".
    QString description;
    // In the order statesOf() appends them, which matters because lists are compared element by
    // element.
    QStringList states;
    // The name of the nearest enclosing group, if any.
    QString group;

    // Compares all five fields, so a wrong group or state is noticed as much as a wrong name.
    bool operator==(const Node&) const = default;
};

QString roleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
            return "button";
        case QAccessible::CheckBox:
            return "check box";
        case QAccessible::Slider:
            return "slider";
        case QAccessible::List:
            return "list";
        case QAccessible::Grouping:
            return "group";
        case QAccessible::AlertMessage:
            return "alert";
        case QAccessible::Dialog:
            return "dialog";
        // An empty name marks a node that collect() leaves out while still looking at its
        // children.
        default:
            return {};
    }
}

// Keeps only the states the tests care about. Others, such as focus, are dropped, so they cannot
// make a comparison fail.
QStringList statesOf(const QAccessible::State& state) {
    QStringList states;
    if (state.checkable) states << "checkable";
    if (state.checked) states << "checked";
    if (state.selectable) states << "selectable";
    if (state.selected) states << "selected";
    if (state.defaultButton) states << "default";
    return states;
}

// The controls, lists, groups and alerts under `node`, in tree order; other nodes (texts,
// panes) are passed through.
void collect(QAccessibleInterface* node, const QString& group, QList<Node>& found) {
    // The starting node itself is not recorded, only what lies below it.
    for (int at = 0; at < node->childCount(); ++at) {
        QAccessibleInterface* child = node->child(at);
        // An invisible node is skipped together with its children, so a closed equalizer or alert
        // adds nothing to the list.
        if (!child || child->state().invisible) continue;
        const QString role = roleName(child->role());
        if (!role.isEmpty())
            found << Node{role, child->text(QAccessible::Name), child->text(QAccessible::Description),
                          statesOf(child->state()), group};
        // A group hands its own name down, while other nodes pass on the one they received. The
        // "60 Hz" slider thus gets "Equalizer", and the group node itself keeps the name of the
        // group around it, here none.
        collect(child, child->role() == QAccessible::Grouping ? child->text(QAccessible::Name) : group,
                found);
    }
}

// The application's own window, menu bar included, over the harness's services.
class RealWindow {
public:
    // Opens the window at once, so folders and settings must be stored in the harness beforehand.
    explicit RealWindow(ViewHarness& harness) : m_window(harness.showWindow()) {}

    // To be checked first: the other methods use the window without testing for null.
    bool shown() const { return m_window != nullptr; }
    QQuickItem* item(const char* name) const { return itemNamed(*m_window, name); }
    MusicPlayer& player() const { return *qvariant_cast<MusicPlayer*>(item("mainView")->property("player")); }

    bool showEqualizer() const { return testing::showEqualizer(player(), *m_window); }

    // Walks the window afresh on each call, so the result is a snapshot that does not follow later
    // changes.
    QList<Node> tree() const {
        QList<Node> found;
        collect(QAccessible::queryAccessibleInterface(m_window), {}, found);
        return found;
    }

private:
    // Owned by the harness's engine, so the harness must outlive this object. The tests declare
    // the harness first, which gives that order.
    QQuickWindow* m_window;
};

// One line for each node, for example: button "Play" "" [] in "".
QString describe(const QList<Node>& nodes) {
    QStringList lines;
    for (const Node& node : nodes)
        lines << QString("%1 \"%2\" \"%3\" [%4] in \"%5\"")
                     .arg(node.role, node.name, node.description, node.states.join(' '), node.group);
    return lines.join('\n');
}

}  // namespace

Q_DECLARE_METATYPE(QList<Node>)

// What a screen reader finds in the window: every control named for what it does, with its
// tooltip as description, its value spoken as a user reads it and its state.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The style has to be chosen before the first control is loaded. A fixed one keeps the
        // tree from depending on the platform's default.
        QQuickStyle::setStyle("Basic");
        // As when a screen reader runs: controls then publish their roles.
        QAccessible::setActive(true);
    }

    // The order of the expected nodes is part of the test, since it is the order in which a screen
    // reader meets them.
    void namesRolesAndStates_data() {
        QTest::addColumn<bool>("withSongs");
        QTest::addColumn<bool>("equalizerShown");
        QTest::addColumn<QList<Node>>("expected");
        const QString tip = "Choose music folder (Ctrl+O)";
        QTest::newRow("no folder") << false << false
                                   << QList<Node>{
                                          {"button", "Open Folder", tip, {}, {}},
                                          {"button", "Previous", "", {}, {}},
                                          {"button", "Play", "", {}, {}},
                                          {"button", "Next", "", {}, {}},
                                          {"check box", "EQ", "Show or hide equalizer", {"checkable"}, {}},
                                          {"slider", "Volume", "80 %", {}, {}},
                                          {"slider", "Position", "0:00 of 0:00", {}, {}},
                                          {"button", "Refresh folder", "", {}, {}},
                                          {"button", "Open Folder", "", {}, {}},
                                      };
        // The folder lies in a temporary directory that does not exist yet when the rows are
        // built, so a placeholder stands here and the test fills it in.
        const QString folder = "%1";
        // Tags form the name of a song, as in "Tea, Ann, Bay"; without tags the file name is used.
        // The first song is the selected one, and its length of one second gives "0:00 of 0:01".
        QTest::newRow("songs, equalizer shown")
            << true << true
            << QList<Node>{
                   {"button", "Open Folder", tip, {}, {}},
                   {"button", "Previous", "", {}, {}},
                   {"button", "Play", "", {}, {}},
                   {"button", "Next", "", {}, {}},
                   {"check box", "EQ", "Show or hide equalizer", {"checkable", "checked"}, {}},
                   {"slider", "Volume", "80 %", {}, {}},
                   {"slider", "Position", "0:00 of 0:01", {}, {}},
                   {"group", "Equalizer", "", {}, {}},
                   {"check box", "On", "", {"checked"}, "Equalizer"},
                   {"button", "Flat", "Reset all EQ bands to 0 dB", {}, "Equalizer"},
                   {"slider", "60 Hz", "+6 dB", {}, "Equalizer"},
                   {"slider", "230 Hz", "-4.5 dB", {}, "Equalizer"},
                   {"slider", "910 Hz", "0 dB", {}, "Equalizer"},
                   {"slider", "3.6 kHz", "0 dB", {}, "Equalizer"},
                   {"slider", "14 kHz", "+12 dB", {}, "Equalizer"},
                   {"button", "Refresh folder", "", {}, {}},
                   {"list", "Songs", "", {}, {}},
                   {"button", "Tea, Ann, Bay", folder + "/1 tagged.wav", {"selectable", "selected"}, {}},
                   {"button", "2 plain.wav", folder + "/2 plain.wav", {"selectable"}, {}},
               };
    }
    void namesRolesAndStates() {
        QFETCH(bool, withSongs);
        QFETCH(bool, equalizerShown);
        QFETCH(QList<Node>, expected);
        ViewHarness harness;
        if (withSongs) {
            const QString folder = harness.makeFolder(
                "Tagged", {"1 tagged.wav"}, {{"title", "Tea"}, {"artist", "Ann"}, {"album", "Bay"}});
            // A separate call because tags apply to all the files of one call, and this file must
            // have none. It lands in the same folder as the tagged one.
            QVERIFY(!harness.makeFolder("Tagged", {"2 plain.wav"}).isEmpty());
            harness.rememberFolder(folder);
            // Puts the real folder into the song descriptions. Only those containing "%1" are
            // touched, since arg() on a text without a placeholder would log a warning.
            for (Node& node : expected)
                if (node.description.contains("%1")) node.description = node.description.arg(folder);
        }
        harness.storeBool("Quenlo.eqEnabled", true);
        // One gain for each band, from 60 Hz to 14 kHz. They reappear as "+6 dB", "-4.5 dB", "0
        // dB", "0 dB" and "+12 dB" in the second row. The stored values are also there in the
        // first row, where the closed panel keeps them out of the tree.
        harness.storeGains({6, -4.5, 0, 0, 12});
        RealWindow window(harness);
        QVERIFY(window.shown());
        // Waits for the panel to finish sliding in, so that the tree is not read half way.
        if (equalizerShown) QVERIFY(window.showEqualizer());

        const QList<Node> actual = window.tree();
        QVERIFY2(actual == expected, qPrintable("\n" + describe(actual)));
    }

    // Names and values follow the model.
    void namesAndValuesFollowThePlayer() {
        ViewHarness harness;
        // No file names, so this only creates the folder; the longer tone is added by hand.
        const QString folder = harness.makeFolder("Long", {});
        fixtures::Tone long65;
        // More than a minute, so that the spoken length has both parts: 65 seconds reads "1:05".
        long65.seconds = 65;
        QVERIFY(fixtures::makeTone(folder + "/long.wav", long65));
        harness.rememberFolder(folder);
        RealWindow window(harness);
        QVERIFY(window.shown());
        // Takes a new tree on each call, so a check sees the state at that moment. When no node
        // has the name, an empty Node comes back, and an empty role then means "not there".
        auto nodeNamed = [&](const QString& name) {
            for (const Node& node : window.tree())
                if (node.name == name) return node;
            return Node{};
        };
        window.player().play();
        // 0.255 is 25.5 percent and is spoken rounded, as "26 %".
        window.player().setVolume(0.255);
        QCOMPARE(nodeNamed("Pause").role, "button");
        // The button is renamed while playing rather than joined by a second one, so no node
        // called "Play" may remain.
        QCOMPARE(nodeNamed("Play").role, QString());
        QCOMPARE(nodeNamed("Volume").description, "26 %");
        // Paused before the seek, so that the position stands still while it is read. The half
        // second of 30.5 is dropped in "0:30".
        window.player().pause();
        window.player().seek(30.5);
        QCOMPARE(nodeNamed("Position").description, "0:30 of 1:05");
    }

    // The error alert is announced as an alert with its message; "OK" is its default button.
    void theAlert() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Broken", {"b.wav"});
        // 4096 equal bytes are not an MP3 stream, so this file cannot be played, while b.wav
        // beside it is a proper tone.
        QVERIFY(fixtures::writeBytes(folder + "/a.mp3", QByteArray(4096, 'x')));
        harness.rememberFolder(folder);
        RealWindow window(harness);
        QVERIFY(window.shown());
        // The alert appears some time after the window, so this polls. Until the item exists the
        // search gives null, which shown() treats as not shown.
        QTRY_VERIFY(shown(window.item("alertMessage")));

        const QList<Node> tree = window.tree();
        auto alert =
            std::find_if(tree.cbegin(), tree.cend(), [](const Node& node) { return node.role == "alert"; });
        // Must come before the iterator is used: at cend() there is no node to read.
        QVERIFY2(alert != tree.cend(), qPrintable("\n" + describe(tree)));
        QCOMPARE(alert->name, "Quenlo");
        // Only the start is compared, since the rest of the message gives the reason and its
        // wording is not fixed here.
        QVERIFY(alert->description.startsWith("Can't play a.mp3: "));
        const Node ok{"button", "OK", "", {"default"}, {}};
        // The search begins at the alert, not at the start of the list, so the button has to
        // follow the alert in tree order.
        QVERIFY2(std::find(alert, tree.cend(), ok) != tree.cend(), qPrintable("\n" + describe(tree)));
    }
};

// Unlike the guiless variant, this creates a GUI application, which the windows need.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
