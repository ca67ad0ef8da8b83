/*
 * Turns one history record into words and widgets: the EntryWords functions derive every string
 * and choice from the record alone, and the header, speakers note, last-entry card and record
 * button only place those results into child widgets. Each widget is built once with empty text
 * and filled by its set method, which may be called again for another record; pieces with nothing
 * to say are hidden rather than removed. LastEntryCard stacks an EntryHeader, a score line, a
 * SpeakersNote and a TakePlayerView inside a card background, and RecordButton shows a
 * RecordButtonContent computed from the recording state.
 */
#include "Talvane/views/RecordingCards.hpp"

#include "Talvane/views/Accessibility.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/history/Words.hpp"
#include "platform/fonts/Fonts.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace talvane {

namespace EntryWords {

namespace {

// Spaced middle dot that joins the pieces of titles and subtitles, e.g. the kind title, then " ·
// ", then the app.
constexpr const char* separator = " \u00b7 ";

} // namespace

std::string title(const HistoryEntry& entry) {
    std::string text(talvane::title(entry.kind));
    // The app is added only when the record names one, so a record without it reads as the kind
    // alone.
    if (entry.app) text += separator + *entry.app;
    return text;
}

std::string subtitle(const HistoryEntry& entry, Date now, const Calendar& calendar, const Locale& locale) {
    // All three pieces always appear: the mic name, day words relative to now, and the length in
    // the player's own format, so the card and its player show the same length.
    return entry.mic.name + separator + shortWords(entry.start, now, calendar, locale) + separator +
           TakePlayerLayout::lengthText(entry.seconds).toStdString();
}

std::string subtitle(const HistoryEntry& entry, Date now) {
    // Convenience form that reads the calendar of the current time zone and the current locale at
    // each call.
    return subtitle(entry, now, Calendar{TimeZone::current()}, Locale::current());
}

std::string symbol(HistoryEntry::Kind kind) {
    switch (kind) {
        case HistoryEntry::Kind::recording:
            return "record.circle";
        case HistoryEntry::Kind::call:
            return "phone.fill";
        case HistoryEntry::Kind::check:
            // A check breaks out to the same symbol that any value the switch does not name gets.
            break;
    }
    return "waveform";
}

Score score(const HistoryEntry& entry) {
    // Any stored score shows the chip, whether or not the record is unfinished.
    if (entry.score) return Score::chip;
    // A call or memo still going on has no score yet, not a failed one.
    return entry.unfinished.value_or(false) ? Score::none : Score::dash;
}

std::optional<std::string> speakersNote(const HistoryEntry& entry) {
    // No note without a score, since the warning is about how the score was counted, and none
    // without speaker information.
    if (!entry.score || !entry.speakers) return std::nullopt;
    // The record's own wording, the same the history keeps.
    const auto text = note(*entry.speakers);
    // note may have nothing to say for this speakers value; the card then shows nothing.
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> scoreLine(const HistoryEntry& entry) {
    // Only scored calls get this line; memos and checks never do.
    if (entry.kind != HistoryEntry::Kind::call || !entry.score) return std::nullopt;
    const auto lost = entry.score->lostWords();
    // A score that lost no points yields no line, so the card hides it.
    if (!lost) return std::nullopt;
    return "Over the whole call. " + *lost + ".";
}

std::string closeLabel(const HistoryEntry& entry) {
    return entry.kind == HistoryEntry::Kind::call ? "Close the call's score" : "Close the recording";
}

// Both the audio file and the overview strip must be present; either one alone gives no player.
bool hasPlayer(const HistoryEntry& entry) { return entry.file && entry.strip; }

} // namespace EntryWords

RecordButtonContent RecordButtonContent::make(bool recording, std::optional<int> seconds,
                                              const std::optional<std::string>& note) {
    // While recording, the button is always enabled, so a memo can be stopped whatever the note
    // says.
    if (recording) {
        // A missing or negative second count shows as zero.
        const QString clock = TakePlayerLayout::clockText(std::max(0, seconds.value_or(0)));
        return {"Stop " + clock.toStdString(), "stop.fill", true, "Stop and keep the recording"};
    }
    // Not recording: disabled exactly when a note exists, and the note then becomes the help text
    // saying why.
    return {"Record", "record.circle", !note, note.value_or("Record this mic until you press Stop")};
}

namespace {

QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor label(Appearance a) { return Theme::labelColor(a); }

// Returns colours as functions of the appearance rather than fixed values; recordings get the
// recording red, every other kind the speakToTest tint.
SymbolView::Colour kindColour(HistoryEntry::Kind kind) {
    if (kind == HistoryEntry::Kind::recording) return [](Appearance a) { return Theme::recordingRed(a); };
    return [](Appearance a) { return Theme::tintColor(VerdictLevel::speakToTest, a); };
}

// Frame size passed to each header's kind symbol.
constexpr double symbolFrame = 22;

} // namespace

NoScoreDash::NoScoreDash(QWidget* parent) : QWidget(parent) {
    // Given the same box as a score chip, so a header with a dash is laid out like one with a
    // chip.
    setFixedSize(static_cast<int>(ScoreChip::boxWidth), static_cast<int>(ScoreChip::boxHeight));
    setToolTip(QString::fromUtf8(EntryWords::noScoreHelp));
}

void NoScoreDash::paintEvent(QPaintEvent* /*event*/) {
    // The dash's own ink is centred where a chip's number would be: the text
    // line would put it at the font's middle, low like an underscore.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Theme::smallFont());
    painter.setPen(Theme::secondaryLabel(ViewEnvironment::appearance(this)));
    const QString dash = QStringLiteral("\u2014");
    const QRectF ink = QFontMetricsF(painter.font()).tightBoundingRect(dash);
    // tightBoundingRect is measured from the baseline origin, so subtracting ink.left and ink.top
    // (negative, above the baseline) centres the visible ink rather than the glyph's advance box.
    // E.g. a 40-wide box and 12-wide ink starting 1 right of the origin: x = 14 - 1 = 13.
    painter.drawText(QPointF((width() - ink.width()) / 2 - ink.left(), (height() - ink.height()) / 2 - ink.top()),
                     dash);
}

EntryHeader::EntryHeader(QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView("waveform", 15, kindColour(HistoryEntry::Kind::check), this, symbolFrame)),
      title_(new TextBlock(QString(), Fonts::rounded(15, Fonts::Weight::semibold), label, false, this)),
      subtitle_(new TextBlock(QString(), Theme::captionFont(), secondary, false, this)),
      chip_(new ScoreChip(this)),
      dash_(new NoScoreDash(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(title_);
    words->addWidget(subtitle_);
    // The words column takes all the stretch, so the chip and dash stay at the right edge.
    row->addLayout(words, 1);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    // Both score widgets sit in the row; set gives the chip a score only for Score::chip and shows
    // the dash only for Score::dash.
    row->addWidget(dash_, 0, Qt::AlignVCenter);
    Accessibility::readAsOne(*this);
}

void EntryHeader::set(const HistoryEntry& entry, Date now) {
    symbol_->setSymbol(EntryWords::symbol(entry.kind), kindColour(entry.kind));
    const std::string title = EntryWords::title(entry);
    const std::string subtitle = EntryWords::subtitle(entry, now);
    title_->setText(QString::fromStdString(title));
    subtitle_->setText(QString::fromStdString(subtitle));
    const EntryWords::Score score = EntryWords::score(entry);
    chip_->set(score == EntryWords::Score::chip ? entry.score : std::nullopt, false);
    dash_->setVisible(score == EntryWords::Score::dash);

    // The one spoken name repeats the visible title and subtitle, then the score number when there
    // is a score or the dash's help when the dash shows, e.g. "…, call score 82".
    std::string spoken = title + ", " + subtitle;
    if (entry.score)
        spoken += ", call score " + std::to_string(entry.score->value);
    else if (score == EntryWords::Score::dash)
        spoken += std::string(", ") + EntryWords::noScoreHelp;
    setAccessibleName(QString::fromStdString(spoken));
}

SpeakersNote::SpeakersNote(QWidget* parent)
    : QWidget(parent), text_(new TextBlock(QString(), Theme::captionFont(), secondary, true, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView("speaker.wave.2", 12, secondary, this), 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    setToolTip(QString::fromUtf8(EntryWords::speakersHelp));
    // Hidden until set finds a note, so an unfilled note takes no room.
    setVisible(false);
}

void SpeakersNote::set(const HistoryEntry& entry) {
    const auto note = EntryWords::speakersNote(entry);
    // The text is cleared as well as hidden, so a later record without a note leaves no stale
    // wording behind.
    text_->setText(note ? QString::fromStdString(*note) : QString());
    setVisible(note.has_value());
}

LastEntryCard::LastEntryCard(Playback& playback, PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    // Rows are laid out on a separate content widget, which the card background wraps at the end.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    header_ = new EntryHeader(content);
    top->addWidget(header_, 1, Qt::AlignTop);
    closeButton_ = new IconButton("xmark", QString(), std::nullopt, content);
    // The click goes through close_ rather than a captured function, so each set can replace the
    // action; while close_ is empty a click does nothing.
    QObject::connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    top->addWidget(closeButton_, 0, Qt::AlignTop);
    stack->addLayout(top);

    scoreLine_ = new TextBlock(QString(), Theme::captionFont(), secondary, true, content);
    stack->addWidget(scoreLine_);
    speakers_ = new SpeakersNote(content);
    stack->addWidget(speakers_);
    // The player shares the panel's playback and actions, and set hides it whenever the record has
    // nothing to play.
    player_ = new TakePlayerView(playback, actions_, content);
    stack->addWidget(player_);

    auto* all = new StyledButton(ButtonKind::quiet, QStringLiteral("All recordings"), content);
    all->setLeadingSymbol("list.bullet");
    all->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(all, &QAbstractButton::clicked, this, [this] { actions_.showRecordings(); });
    stack->addWidget(all, 0, Qt::AlignLeft);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CardBackground(content, {}, this));
}

void LastEntryCard::set(const HistoryEntry& entry, const std::optional<std::string>& note, std::function<void()> close,
                        Date now) {
    close_ = std::move(close);
    header_->set(entry, now);
    const QString closeLabel = QString::fromStdString(EntryWords::closeLabel(entry));
    closeButton_->setToolTip(closeLabel);
    closeButton_->setAccessibleName(closeLabel);

    const auto line = EntryWords::scoreLine(entry);
    scoreLine_->setText(line ? TextBlock::keepingNumbers(QString::fromStdString(*line)) : QString());
    scoreLine_->setVisible(line.has_value());
    speakers_->set(entry);

    const bool playable = EntryWords::hasPlayer(entry);
    player_->setVisible(playable);
    // The player always calls the audio "the recording"; the note is passed on so it can say why
    // playing is not possible.
    if (playable) player_->set({*entry.file, *entry.strip, "the recording", false, note});
    // Rows appear and disappear with each record, so the enclosing layout is asked to resize the
    // card.
    updateGeometry();
}

RecordButton::RecordButton(std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), button_(new StyledButton(ButtonKind::secondary, QString(), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    button_->setMonospacedDigits(true);
    // toggle is moved into the click lambda, which holds it from then on.
    QObject::connect(button_, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    set(false, std::nullopt, std::nullopt);
}

void RecordButton::set(bool recording, std::optional<int> seconds, const std::optional<std::string>& note) {
    const RecordButtonContent content = RecordButtonContent::make(recording, seconds, note);
    button_->setText(QString::fromStdString(content.title));
    button_->setLeadingSymbol(content.symbol);
    button_->setEnabled(content.enabled);
    button_->setToolTip(QString::fromStdString(content.help));
    // Both the inner button and this wrapper recompute their size, since the title grows from
    // "Record" to "Stop " plus a clock.
    button_->updateGeometry();
    updateGeometry();
}

} // namespace talvane
