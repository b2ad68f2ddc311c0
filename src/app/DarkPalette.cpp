/*
 * Builds the dark palette from seven named shades, mapping the roles it sets to one of them or to
 * plain black or white. Roles that belong together share a shade, so changing one constant
 * recolours them all.
 */
#include "app/DarkPalette.h"

namespace quenlo {
namespace {

// Channels are fractions from 0 to 1 and alpha stays opaque; 0.075 comes out as about 19 of 255.
QColor srgb(double red, double green, double blue) {
    return QColor::fromRgbF(red, green, blue);
}

}  // namespace

QPalette darkPalette() {
    // The window's palette: background, panel, raised, divider, muted, bright, blue.
    const QColor background = srgb(0.075, 0.075, 0.08);
    const QColor panel = srgb(0.125, 0.125, 0.132);
    const QColor raised = srgb(0.165, 0.165, 0.175);
    const QColor divider = srgb(0.23, 0.23, 0.245);
    const QColor muted = srgb(0.58, 0.59, 0.62);
    const QColor bright = srgb(0.95, 0.96, 0.97);
    const QColor blue = srgb(0.23, 0.49, 0.95);

    QPalette palette;
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, bright);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::Text, bright);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, bright);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, bright);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Light, divider);
    palette.setColor(QPalette::Midlight, raised);
    palette.setColor(QPalette::Mid, divider);
    palette.setColor(QPalette::Dark, background);
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes the active, inactive and disabled groups alike, so this loop
    // must come after the calls above, or they would overwrite the muted text of disabled
    // controls.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    return palette;
}

}  // namespace quenlo
