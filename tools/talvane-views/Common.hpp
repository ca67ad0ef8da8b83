#pragma once

// What the commands of talvane-views share: the constants the images are made
// of and the writing of each image in both looks.

#include "Talvane/app/PanelState.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/engine/LiveMeters.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "platform/appearance/Appearance.hpp"

#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace talvane::viewstool {

// The commands, one file each.
int sheet(const QString& folder);
int printLook();
int streamCheck(const QString& folder);
int faderSession();
int micControls(const QString& folder);
int panelImages(const QString& folder);
int micCards(const QString& folder);

// Images are drawn at twice their size.
inline constexpr double scale = 2;

// Each image is drawn in both looks; the word is its file name's last part.
inline constexpr std::pair<Appearance, const char*> looks[] = {{Appearance::light, "light"},
                                                               {Appearance::dark, "dark"}};

// The microphones the panel and the mic card are drawn with.
inline const DeviceFacts usb{"usb", "USB Microphone", Transport::usb, 48000, 1, false, true};
inline const DeviceFacts headset{"bt", "Headset", Transport::bluetooth, 16000, 1, false, true};

// True when `folder` is there to write into; otherwise says so.
bool folderExists(const QString& folder);

// Writes `view` as `name`.png into `folder` and prints its path; false, with
// the reason on stderr, when it could not.
bool writeImage(QWidget& view, const QString& name, Appearance appearance, const QString& folder);

// A verdict for each kind of line the parts list draws.
std::vector<PartLine> partLinesShown();
// A check grid with every status.
std::vector<CheckRow> checkRowsShown();

// The panel at rest with `mic` as the default input, of the USB microphone and
// the headset, its volume at 62 % and not muted.
PanelState idleOn(const DeviceFacts& mic);
// A check of the USB microphone that has ended, with the parts shown.
CheckResultState finishedCheck(Verdict verdict, std::string said, int callScore,
                               std::vector<DeviceFacts> compareChoices);

} // namespace talvane::viewstool
