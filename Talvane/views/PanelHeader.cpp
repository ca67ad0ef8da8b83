/*
 * Builds the panel's title row and keeps its pin button in step with the panel state. The
 * constructor lays out the name, then the recordings button, the pin button and the settings menu,
 * and ties each button's click to an action. set() restyles the pin and passes the state on to the
 * settings menu.
 */
#include "Talvane/views/PanelHeader.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/SettingsMenu.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QHBoxLayout>

namespace talvane {

PinButtonLook PinButtonLook::make(bool pinned) {
    if (pinned) return {"pin.fill", "Unpin: close when I click elsewhere"};
    return {"pin", "Pin: keep above other windows"};
}

PanelHeader::PanelHeader(PanelActions actions, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    auto* title = new TextBlock(QStringLiteral("Talvane"), Fonts::rounded(13, Fonts::Weight::semibold),
                                Theme::secondaryLabel, false, this);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    recordings_ = new IconButton("list.bullet.rectangle", QStringLiteral("Recordings: every check, call and recording"),
                                 std::nullopt, this);
    // The lambda keeps its own copy of the action, because `actions` is moved into the settings
    // menu further down.
    QObject::connect(recordings_, &QAbstractButton::clicked, this, [show = actions.showRecordings] { show(); });
    row->addWidget(recordings_, 0, Qt::AlignVCenter);

    // The pin starts in its unpinned look until the first set() gives the real state.
    const PinButtonLook look = PinButtonLook::make(false);
    pin_ = new IconButton(look.symbol, QString::fromStdString(look.label), std::nullopt, this);
    QObject::connect(pin_, &QAbstractButton::clicked, this, [toggle = actions.togglePin] { toggle(); });
    row->addWidget(pin_, 0, Qt::AlignVCenter);

    // This must come after the connects above, which copy their actions before `actions` is moved
    // away here.
    settings_ = new SettingsMenu(std::move(actions), this);
    row->addWidget(settings_, 0, Qt::AlignVCenter);
}

void PanelHeader::set(const PanelState& state) {
    const PinButtonLook look = PinButtonLook::make(state.pinned);
    pin_->setSymbol(look.symbol);
    pin_->setToolTip(QString::fromStdString(look.label));
    // The accessible name reuses the tooltip, so a screen reader hears the same words as the help
    // text.
    pin_->setAccessibleName(pin_->toolTip());
    settings_->set(state);
}

} // namespace talvane
