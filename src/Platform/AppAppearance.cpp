/*
 * Sets the whole application's palette to a fixed light one on request and records that it did;
 * the activation-policy and window-tabbing calls accept their arguments and do nothing. The
 * palette is built afresh on each call from white, a dark text colour, a grey for secondary and
 * disabled text, and one accent colour for highlights and links.
 */
#include "Platform/AppAppearance.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {
// Only forceLightAppearance() sets this, and nothing here clears it, so once forced it stays
// reported as forced.
bool lightForced = false;

QPalette lightPalette() {
    const QColor white(255, 255, 255);
    const QColor text(0x1C, 0x1C, 0x1E);
    const QColor secondary(0x8E, 0x8E, 0x93);
    const QColor accent(0x00, 0x7A, 0xFF);
    // Building from white first derives every role in every group, so roles left unset below still
    // get values.
    QPalette p(white);
    // Active and Inactive get identical colours, so a window looks the same whether or not it has
    // focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, white);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, QColor(0xF2, 0xF2, 0xF7));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(0xF2, 0xF2, 0xF7));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::ToolTipBase, white);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, QColor(0xE5, 0xE5, 0xEA));
        p.setColor(group, QPalette::Mid, QColor(0xC7, 0xC7, 0xCC));
        p.setColor(group, QPalette::Dark, secondary);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
    }
    // Disabled text in all three text roles turns secondary grey, while backgrounds keep their
    // enabled colours.
    p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    p.setColor(QPalette::Disabled, QPalette::Window, white);
    p.setColor(QPalette::Disabled, QPalette::Base, white);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xF2, 0xF2, 0xF7));
    return p;
}
} // namespace

void AppAppearance::setRegularActivationPolicy() {}

void AppAppearance::setAllowsAutomaticWindowTabbing(bool) {}

void AppAppearance::forceLightAppearance() {
    lightForced = true;
    QGuiApplication::setPalette(lightPalette());
}

bool AppAppearance::isLightAppearanceForced() {
    return lightForced;
}
