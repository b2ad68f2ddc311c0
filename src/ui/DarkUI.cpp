/*
 * Defines the colours once and derives everything else from them. palette() spreads them over the
 * roles of a QPalette, and applyTo() copies that palette into a Qt Quick one through the
 * meta-object system, matching groups and roles by property name. Nothing is stored: each call
 * builds its colours afresh.
 */
#include "ui/DarkUI.h"

#include <initializer_list>

#include <QMetaEnum>

namespace quenlo {
namespace {

QColor srgb(float red, float green, float blue) {
    return QColor::fromRgbF(red, green, blue);
}

}  // namespace

QColor DarkUI::background() {
    return srgb(0.075f, 0.075f, 0.08f);
}
QColor DarkUI::panel() {
    return srgb(0.125f, 0.125f, 0.132f);
}
QColor DarkUI::raised() {
    return srgb(0.165f, 0.165f, 0.175f);
}
QColor DarkUI::divider() {
    return srgb(0.23f, 0.23f, 0.245f);
}
QColor DarkUI::muted() {
    return srgb(0.58f, 0.59f, 0.62f);
}
QColor DarkUI::bright() {
    return srgb(0.95f, 0.96f, 0.97f);
}
QColor DarkUI::blue() {
    return srgb(0.23f, 0.49f, 0.95f);
}

// The two-argument setColor() in the helper writes a role for the active, inactive and disabled
// groups at once.
QPalette DarkUI::palette() {
    QPalette palette;
    const auto set = [&palette](std::initializer_list<QPalette::ColorRole> roles, const QColor& colour) {
        for (QPalette::ColorRole role : roles) palette.setColor(role, colour);
    };
    // Buttons as flat as the panel they sit on (the menu bar matches the toolbar); bevels and
    // frames a step lighter.
    set({QPalette::Window, QPalette::AlternateBase, QPalette::Button}, panel());
    set({QPalette::Base}, background());
    set({QPalette::ToolTipBase, QPalette::Light, QPalette::Midlight}, raised());
    set({QPalette::Mid, QPalette::Dark}, divider());
    set({QPalette::PlaceholderText}, muted());
    set({QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}, bright());
    set({QPalette::Highlight, QPalette::Link, QPalette::LinkVisited}, blue());
    set({QPalette::BrightText, QPalette::HighlightedText}, Qt::white);
    set({QPalette::Shadow}, Qt::black);
    // This must follow the calls above, which would otherwise overwrite the disabled group with
    // the bright colour again.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted());
    return palette;
}

void DarkUI::applyTo(QObject* quickPalette) {
    if (!quickPalette) return;
    const QPalette colours = palette();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"active", QPalette::Active}, {"inactive", QPalette::Inactive}, {"disabled", QPalette::Disabled}};
    for (const auto& [groupName, group] : groups) {
        // A property that is missing or holds no object reads as null, and that group is passed
        // over.
        QObject* quickGroup = quickPalette->property(groupName).value<QObject*>();
        if (!quickGroup) continue;
        for (int at = 0; at < roles.keyCount(); ++at) {
            // Qt Quick names the roles as QPalette does, in lower camel case.
            QByteArray name = roles.key(at);
            // Only the first letter changes: "WindowText" becomes "windowText".
            name[0] = char(QChar::toLower(char16_t(name[0])));
            const auto role = QPalette::ColorRole(roles.value(at));
            // The enum also has keys that are not colours, such as NoRole. The check skips them
            // before their colour is looked up, and setProperty() cannot add a stray dynamic
            // property.
            if (quickGroup->metaObject()->indexOfProperty(name) >= 0)
                quickGroup->setProperty(name, colours.color(group, role));
        }
    }
}

}  // namespace quenlo
