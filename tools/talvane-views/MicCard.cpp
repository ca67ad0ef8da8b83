// talvane-views mic-card DIR: the whole mic card for each source of its lines.

#include "Talvane/views/MicCard.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "tools/talvane-views/Common.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvane::viewstool {

// The mic card as the panel holds it, one image per source of its lines and
// per form of the card. The states are made of constants; only the date words
// follow the machine's clock and zone.
int micCards(const QString& folder) {
    if (!folderExists(folder)) return 1;
    // Rounds the clock down to a whole minute, so date words stay the same within a minute: 1000 s
    // becomes floor(16.67) × 60 = 960 s.
    const Date now = Date::fromUnixSeconds(std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60);
    std::vector<PartRating> stored;
    // Stored ratings are the parts list's ratings, reused by the mic records and the last call.
    for (const PartLine& line : partLinesShown()) stored.push_back(line.rating);

    // Takes the state by value and returns the changed copy. It reads defaultInput's name, which
    // idleOn always sets.
    auto listening = [&](PanelState state, std::optional<std::string> app) {
        state.monitor = MonitorState::listening(state.defaultInput->name, std::move(app));
        state.device = state.defaultInput;
        return state;
    };
    // A record dated one day (86400 s) before now, at 48 kHz, with call score 78 and the shown
    // ratings.
    auto record = [&](std::optional<float> volume) {
        return MicRecord{Date{now.sinceReference - 86400}, volume, 48000, stored, CallScore{78, {}, std::nullopt}};
    };
    // A finished check with an idle verdict, score 81 and no mics to compare.
    auto checked = [&](PanelState state) {
        state.checkResult = finishedCheck(Verdict::idle(), "Sounds clear.", 81, {});
        return state;
    };
    TakeOverview take;
    take.duration = 14;
    // 70 bins over 14 s, 0.2 s each. Voice is a sine clamped at zero and multiplied by the bool,
    // so it is nonzero only for i 8 to 55. For example, i = 10 gives 0.55 + 0.35 × sin(9) ≈ 0.69.
    // Noise cycles through 0.12, 0.16 and 0.20, and the third field is true for i 59 to 63.
    for (int i = 0; i < 70; ++i) {
        const double t = i / 70.0;
        const float voice = static_cast<float>(std::max(0.0, 0.55 + 0.35 * std::sin(i * 0.9)) * (t > 0.1 && t < 0.8));
        take.bins.push_back({voice, 0.12f + 0.04f * static_cast<float>(i % 3), i > 58 && i < 64});
    }

    struct Form {
        const char* name;
        PanelState state;
    };
    std::vector<Form> forms;
    {
        // Mid-check: the monitor is checking, the phase needs talk, and a stored record is
        // present.
        PanelState s = idleOn(usb);
        s.monitor = MonitorState::checking(usb.name);
        s.device = usb;
        s.checkPhase = CheckPhaseState{std::nullopt, ReadyCheck::Need::talk, 4, std::nullopt};
        s.micRecords[usb.uid] = record(0.62f);
        forms.push_back({"measuring", s});
    }
    forms.push_back({"checked", checked(idleOn(usb))});
    {
        PanelState s = checked(idleOn(usb));
        s.takes[usb.uid] = take;
        forms.push_back({"checked-with-take", s});
    }
    forms.push_back({"live", listening(idleOn(usb), std::string("Zoom"))});
    {
        PanelState s = idleOn(usb);
        HistoryEntry call;
        call.kind = HistoryEntry::Kind::call;
        // A call that started an hour before now and lasted 1520 s in Zoom.
        call.start = Date{now.sinceReference - 3600};
        call.seconds = 1520;
        call.mic = usb;
        call.app = "Zoom";
        call.parts = stored;
        s.lastCall = call;
        forms.push_back({"last-call", s});
    }
    {
        PanelState s = idleOn(usb);
        // The record's volume of 0.4 differs from the panel's current 0.62.
        s.micRecords[usb.uid] = record(0.4f);
        forms.push_back({"stale", s});
    }
    {
        PanelState s = idleOn(usb);
        s.micRecords[usb.uid] = record(0.62f);
        // Form holds a copy, so muting afterwards leaves "stored" unmuted; the two images differ
        // only in inputMuted.
        forms.push_back({"stored", s});
        s.inputMuted = true;
        forms.push_back({"stored-muted", s});
    }
    forms.push_back({"not-checked", idleOn(usb)});
    {
        // The headset with no volume or mute value, listening with no app named.
        PanelState s = idleOn(headset);
        s.inputVolume.reset();
        s.inputMuted.reset();
        forms.push_back({"no-controls", listening(s, std::nullopt)});
    }

    // One main queue serves every card.
    auto main = std::make_shared<MainQueue>();
    int status = 0;
    for (const Form& form : forms) {
        for (const auto& [appearance, label] : looks) {
            // Fresh meters for each image, so nothing carries from one drawing to the next.
            LiveMeters live(Meters(), Timeline(), {});
            live.parts.set(partLinesShown());
            MicCard card(live, PanelActions{}, main);
            card.setFixedWidth(520);
            // The device passed in comes from the state's assessment, not from the form's mic.
            card.set(form.state, *form.state.assessment().device, now);
            // Names look like mic-card-stored-muted-dark. A failed write sets status 1, but the
            // remaining images are still written.
            if (!writeImage(card,
                            QStringLiteral("mic-card-") + QString::fromUtf8(form.name) + "-" + QString::fromUtf8(label),
                            appearance, folder))
                status = 1;
        }
    }
    return status;
}

} // namespace talvane::viewstool
