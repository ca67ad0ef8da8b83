/*
 * Lists the archived history records in a scrolling window of cards, with an empty state, a footer
 * naming the recordings folder and its size, and any trash error. RecordingsWords holds the pure
 * wording and the text fitting, where middleCut shortens a path from its middle by binary search
 * over the number of kept characters. RecordingsView takes a RecordingsValues snapshot and
 * rebuilds its cards only when the entries, missing files, note or date change. RecordingsWindow
 * builds the window and view on the first show, restores its frame, and refreshes from the
 * archive's change callback and from observation of the model's play note, both guarded by a weak
 * token so callbacks after the window is gone do nothing.
 */
#include "Talvane/views/RecordingsWindow.hpp"

#include "Talvane/app/AppModel.hpp"
#include "Talvane/recordings/Archive.hpp"
#include "Talvane/recordings/Player.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/CardBackground.hpp"
#include "Talvane/views/RecordingCards.hpp"
#include "Talvane/views/ScrollBars.hpp"
#include "Talvane/views/SymbolView.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/WindowFrame.hpp"
#include "platform/observation/Observation.hpp"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <utility>

namespace talvane {

namespace {

QTextOption wrapping() {
    QTextOption option;
    // Paths have few spaces: a long one breaks anywhere.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Counts how many lines text needs at this width with the same wrapping the folder line paints
// with, so measuring and painting agree.
int lineCount(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line is offered the full width; the layout decides where it breaks.
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

// Keeps `kept` characters of text around an ellipsis, the extra one at the front when kept is odd:
// for "abcdefgh" and kept 5, head 3 and tail 2 give "abc…gh".
QString keeping(const QString& text, qsizetype kept) {
    const qsizetype head = (kept + 1) / 2;
    return text.left(head) + QChar(0x2026) + text.right(kept - head);
}

} // namespace

namespace RecordingsWords {

// A record has a file only if it names one and the archive has not reported that file missing.
bool hasFile(const HistoryEntry& entry, const std::set<Uuid>& missing) {
    return entry.file.has_value() && !missing.contains(entry.id);
}

std::optional<std::string> statusNote(const HistoryEntry& entry, bool hasFile) {
    // Unfinished comes before every other state; with audio, the note explains what was kept.
    if (entry.unfinished.value_or(false))
        return hasFile ? "Unfinished: Talvane ended while it recorded; kept up to then" : "Unfinished";
    if (hasFile) return std::nullopt;
    // A call that never named a file was not recorded; any other record without usable audio, such
    // as a memo whose file is in the missing set, reads as deleted.
    if (!entry.file && entry.kind == HistoryEntry::Kind::call) return "Not recorded";
    return "Audio deleted";
}

std::string trashLabel(bool hasFile) { return hasFile ? "Move the audio to the Trash" : "Remove from the list"; }

std::string playerWhat(HistoryEntry::Kind kind) {
    // Lower-cases the kind's title for the player's wording, e.g. "Mic check" becomes "this mic
    // check"; tolower receives each byte as unsigned char so bytes above 127 are never passed as
    // negative values.
    std::string words(title(kind));
    std::ranges::transform(words, words.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "this " + words;
}

TakeOverview overview(const HistoryEntry& entry) {
    // Without a strip the player still gets an overview carrying the record's length, so it can
    // show the duration with no waveform.
    if (entry.strip) return *entry.strip;
    TakeOverview empty;
    empty.duration = entry.seconds;
    return empty;
}

std::string place(const std::optional<std::string>& folder, const std::string& home) {
    if (!folder) return "No folder";
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes come off home but a lone "/" stays; an empty or root home would put every
    // path under it, so the folder is then shown unchanged.
    if (base.empty() || base == "/") return *folder;
    if (*folder == base) return "~";
    // Only a real child of home is shortened: testing with the slash keeps home "/home/u" from
    // turning "/home/uv" into "~v", while "/home/u/Rec" becomes "~/Rec".
    if (folder->starts_with(base + "/")) {
        // Appended in place: GCC 12 at -O3 mistakes "~" + substr(...) for an
        // out-of-bounds copy (-Wstringop-overflow).
        std::string shown = "~";
        // Appends from the base length, so the slash after home is kept right after the tilde.
        shown.append(*folder, base.size());
        return shown;
    }
    return *folder;
}

// Negative totals are clamped to 0, and the size has one decimal in SI units, e.g. 1,500,000 bytes
// reads as 1.5 MB.
std::string sizeText(std::int64_t bytes) {
    // File managers on this desktop count in powers of 1000 ("kB", "MB").
    const QLocale locale;
    // A no-break space keeps the number on the line of its unit.
    return locale.formattedDataSize(std::max<std::int64_t>(bytes, 0), 1, QLocale::DataSizeSIFormat)
        .replace(QLatin1Char(' '), QChar(0x00A0))
        .toStdString();
}

std::string folderLine(const std::optional<std::string>& folder, std::int64_t totalBytes, const std::string& home) {
    // E.g. "Kept in ~/Rec · 1.5 MB.", or "Kept in No folder · …" when none is set.
    return "Kept in " + place(folder, home) + " \u00b7 " + sizeText(totalBytes) + ".";
}

std::string folderLine(const std::optional<std::string>& folder, std::int64_t totalBytes) {
    // Compares against Qt's home path for the current user.
    return folderLine(folder, totalBytes, QDir::homePath().toStdString());
}

QString middleCut(const QString& text, const QFont& font, double width, int lines) {
    // A zero or negative width or line limit, or text that already fits, comes back unchanged.
    if (width <= 0 || lines <= 0 || lineCount(text, font, width) <= lines) return text;
    // The most characters that still fit, half from each end.
    qsizetype low = 0;
    // low is always a length already accepted, starting at 0 (the bare ellipsis); high starts one
    // short of the whole text, since keeping all of it needs no cut.
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounding mid up makes low = mid always move, so the loop ends: with low 4 and high 5,
        // mid is 5 and either branch leaves low equal to high.
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(keeping(text, mid), font, width) <= lines)
            low = mid;
        else
            high = mid - 1;
    }
    return keeping(text, low);
}

} // namespace RecordingsWords

namespace {

QColor secondary(Appearance a) { return Theme::secondaryLabel(a); }
QColor label(Appearance a) { return Theme::labelColor(a); }

// The folder line: wraps over at most two lines and gives up the middle of
// the path when it needs more.
class FolderLineText : public QWidget {
public:
    // Expands horizontally to take the room beside the buttons; its height comes from
    // heightForWidth.
    explicit FolderLineText(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        setToolTip(text);
        updateGeometry();
        update();
    }
    // The preferred size assumes 200 pixels; the real height is asked for through heightForWidth
    // once the layout knows the width.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(Theme::captionFont()).height()}; }
    bool hasHeightForWidth() const override { return true; }
    // Height is the cut text's line count at this width, clamped to one or two lines, times the
    // caption line spacing, so even an empty text reserves one line.
    int heightForWidth(int width) const override {
        const QString shown = RecordingsWords::middleCut(text_, Theme::captionFont(), width, maxLines);
        return std::max(1, std::min(maxLines, lineCount(shown, Theme::captionFont(), width))) *
               QFontMetrics(Theme::captionFont()).lineSpacing();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(secondary(ViewEnvironment::appearance(this)));
        const QFont font = Theme::captionFont();
        // Cuts and wraps with the same function, font, width and line limit as heightForWidth, so
        // the drawn lines fill exactly the reserved height.
        QTextLayout layout(RecordingsWords::middleCut(text_, font, width(), maxLines), font);
        layout.setTextOption(wrapping());
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width());
            // Lines stack from the top, each placed below the previous one by its height.
            line.setPosition({0, y});
            y += line.height();
        }
        layout.endLayout();
        layout.draw(&painter, {0, 0});
    }

private:
    static constexpr int maxLines = 2;
    QString text_;
};

// One entry's card: its header with the trash button, a player while its
// audio is there, what became of its audio, and the speakers note.
class EntryRow : public QWidget {
public:
    // Builds one record's card complete and never updates it; the view replaces whole cards
    // instead.
    EntryRow(const HistoryEntry& entry, bool hasFile, const std::optional<std::string>& note, Playback& playback,
             const PanelActions& actions, Date now, std::function<void()> trash, QWidget* parent)
        : QWidget(parent) {
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);

        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* header = new EntryHeader(content);
        header->set(entry, now);
        top->addWidget(header, 1, Qt::AlignTop);
        const QString trashLabel = QString::fromStdString(RecordingsWords::trashLabel(hasFile));
        auto* trashButton = new IconButton("trash", trashLabel, std::nullopt, content);
        trashButton->setAccessibleName(trashLabel);
        // trash is moved into the click lambda, its only holder afterwards.
        QObject::connect(trashButton, &QAbstractButton::clicked, this, [trash = std::move(trash)] { trash(); });
        top->addWidget(trashButton, 0, Qt::AlignTop);
        stack->addLayout(top);

        // A player only while the audio is there; a missing file leaves just the status note
        // below.
        if (entry.file && hasFile) {
            auto* player = new TakePlayerView(playback, actions, content);
            player->set(
                {*entry.file, RecordingsWords::overview(entry), RecordingsWords::playerWhat(entry.kind), false, note});
            stack->addWidget(player);
        }
        if (const auto status = RecordingsWords::statusNote(entry, hasFile))
            stack->addWidget(
                new TextBlock(QString::fromStdString(*status), Theme::captionFont(), secondary, true, content));
        auto* speakers = new SpeakersNote(content);
        speakers->set(entry);
        stack->addWidget(speakers);

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new CardBackground(content, {}, this));
    }
};

} // namespace

RecordingsView::RecordingsView(Playback& playback, PanelActions actions, std::function<void(const HistoryEntry&)> trash,
                               std::function<void()> openFolder, QWidget* parent)
    : QWidget(parent), playback_(playback), actions_(std::move(actions)), trash_(std::move(trash)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Nothing recorded yet: a word in the middle of the window.
    empty_ = new QWidget(this);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setSpacing(8);
    emptyStack->addStretch(1);
    emptyStack->addWidget(new SymbolView("waveform", 40, secondary, empty_), 0, Qt::AlignHCenter);
    auto* emptyTitle = new TextBlock(QStringLiteral("No recordings yet"), Theme::titleFont(), label, false, empty_);
    emptyStack->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyText = new TextBlock(QStringLiteral("Your checks, calls and recordings show here."), Theme::bodyFont(),
                                    secondary, false, empty_);
    emptyStack->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack->addWidget(empty_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the list follow the viewport's width, so the cards wrap to it.
    scroll_->setWidgetResizable(true);
    // The viewport is not filled, so the panel colour painted by this view shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    ScrollBars::thin(*scroll_);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(20, 20, 20, 20);
    rows_->setSpacing(10);
    // This trailing stretch always stays last in rows_: set inserts cards before it and removes
    // everything except it, which keeps a short list at the top.
    rows_->addStretch(1);
    scroll_->setWidget(list_);
    // The scroll area paints its content with the desktop's window colour;
    // the list shows the panel colour behind it instead.
    list_->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);

    stack->addWidget(new Divider(this));

    auto* footer = new QWidget(this);
    auto* footerStack = new QVBoxLayout(footer);
    footerStack->setContentsMargins(20, 10, 20, 10);
    footerStack->setSpacing(4);
    // The trash error uses the poor-level colour and stays hidden until set receives one.
    trashError_ = new TextBlock(
        QString(), Theme::captionFont(), [](Appearance a) { return Theme::levelColor(VerdictLevel::poor, a); }, true,
        footer);
    trashError_->setVisible(false);
    footerStack->addWidget(trashError_);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    folderLine_ = new FolderLineText(footer);
    line->addWidget(folderLine_, 1, Qt::AlignVCenter);
    line->addSpacing(6);
    auto* change = new StyledButton(ButtonKind::secondary, QStringLiteral("Change\u2026"), footer);
    QObject::connect(change, &QAbstractButton::clicked, this, [this] { actions_.chooseRecordingsFolder(); });
    line->addWidget(change, 0, Qt::AlignVCenter);
    auto* show = new StyledButton(ButtonKind::secondary, QStringLiteral("Show in Files"), footer);
    show->setToolTip(QStringLiteral("Open the folder in the file manager"));
    // openFolder is moved into the lambda; an empty function makes the button do nothing.
    QObject::connect(show, &QAbstractButton::clicked, this, [open = std::move(openFolder)] {
        if (open) open();
    });
    line->addWidget(show, 0, Qt::AlignVCenter);
    footerStack->addLayout(line);
    stack->addWidget(footer);

    set({}, Date::now());
}

void RecordingsView::set(const RecordingsValues& values, Date now) {
    // Cards are rebuilt on the first set, when the date passed in changes, or when entries,
    // missing files or the play note differ; a new trash error, folder or size alone updates only
    // the footer. Rebuilding replaces every card's player too.
    const bool rowsChanged = !now_ || *now_ != now || values.entries != values_.entries ||
                             values.missing != values_.missing || values.note != values_.note;
    values_ = values;
    now_ = now;

    const bool empty = values_.entries.empty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    if (rowsChanged) {
        // Removes every card but the trailing stretch; deleting the widget destroys its whole card
        // with its children.
        while (rows_->count() > 1) {
            QLayoutItem* item = rows_->takeAt(0);
            delete item->widget();
            delete item;
        }
        int at = 0;
        for (const HistoryEntry& entry : values_.entries) {
            const bool hasFile = RecordingsWords::hasFile(entry, values_.missing);
            // Each card's trash captures its own copy of the record, so it still has it after
            // values_ is replaced; an empty trash_ makes the click do nothing.
            auto trash = [this, entry] {
                if (trash_) trash_(entry);
            };
            // at counts up from 0, so cards keep the entries' order and all come before the
            // stretch.
            rows_->insertWidget(at++,
                                new EntryRow(entry, hasFile, values_.note, playback_, actions_, now, trash, list_));
        }
    }

    trashError_->setText(values_.trashError ? QString::fromStdString(*values_.trashError) : QString());
    trashError_->setVisible(values_.trashError.has_value());
    // folderLine_ is always the FolderLineText made in the constructor, which makes this cast
    // hold.
    static_cast<FolderLineText*>(folderLine_)
        ->setText(QString::fromStdString(RecordingsWords::folderLine(values_.folder, values_.totalBytes)));
    updateGeometry();
}

QSize RecordingsView::sizeHint() const { return {600, 560}; }

void RecordingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills with the panel colour that the unfilled scroll area and list let through.
    painter.fillRect(rect(), Theme::panelColor(ViewEnvironment::appearance(this)));
}

RecordingsWindow::RecordingsWindow(std::shared_ptr<AppModel> model, PanelActions actions, std::function<Date()> now)
    : model_(std::move(model)), actions_(std::move(actions)), now_(std::move(now)) {}

RecordingsWindow::~RecordingsWindow() = default;

void RecordingsWindow::show() {
    // Built only on the first show; later shows just refresh, show, raise and activate the same
    // window.
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(QStringLiteral("Recordings"));
        window_->setMinimumSize(480, 320);
        window_->resize(600, 560);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view's callbacks hold the model weakly, so a click after the model is gone does
        // nothing.
        std::weak_ptr<AppModel> weak = model_;
        view_ = new RecordingsView(
            model_->live.playback(), actions_,
            [weak](const HistoryEntry& entry) {
                if (auto model = weak.lock()) model->deleteEntry(entry);
            },
            [weak] {
                if (auto model = weak.lock()) model->showRecordingsFolder();
            },
            window_.get());
        layout->addWidget(view_);
        // Where the user left it in an earlier run, unless that is no longer
        // on any screen: then centred, as on the first run.
        const std::string frameKey(Settings::Keys::recordingsWindowFrame);
        // Without a usable saved frame and without a primary screen, the window keeps the position
        // Qt gives it.
        if (const auto frame = WindowFrame::restored(model_->settings.defaults().object(frameKey),
                                                     window_->minimumSize(), WindowFrame::currentScreens())) {
            window_->setGeometry(*frame);
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        // From here on the frame is saved under the same key it was read from.
        autosave_ = std::make_unique<FrameAutosave>(*window_, model_->settings.store(), frameKey);
        // The window follows the archive while it lives, keeping whoever
        // else listens to it.
        if (model_->archive) {
            std::weak_ptr<int> alive = alive_;
            // The earlier handler is moved out and called first by the new one, so earlier
            // listeners keep being told of changes.
            auto previous = std::move(model_->archive->onChange);
            // this is used only while the alive_ token lives, since the archive's handler can
            // outlast the window.
            model_->archive->onChange = [this, alive, previous] {
                if (previous) previous();
                if (!alive.expired()) refresh();
            };
        }
    }
    // Day words ("Today", "Yesterday") are told against the date of this
    // show, so a window kept open over days is right again once shown.
    shownAt_ = now_();
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void RecordingsWindow::refresh() {
    // Nothing to fill before the first show builds the view.
    if (!view_) return;
    RecordingsValues values;
    // Without an archive the view gets an empty list and so shows its empty state, with only the
    // note filled.
    if (const auto& archive = model_->archive) {
        values.entries = archive->entries();
        values.missing = archive->missing();
        values.folder = archive->folder();
        values.totalBytes = archive->totalBytes();
        values.trashError = archive->trashError();
    }
    values.note = followedNote();
    // Day words use the time of the last show, so archive changes between shows do not shift them.
    view_->set(values, shownAt_.value_or(now_()));
}

std::optional<std::string> RecordingsWindow::followedNote() {
    // Once tracking is registered, later reads just take the current note without registering
    // again.
    if (noteFollowed_) return model_->playNote();
    // Set before registering, so only one tracking is pending until reread clears the flag.
    noteFollowed_ = true;
    std::optional<std::string> note;
    std::weak_ptr<int> alive = alive_;
    // Clearing the flag before refreshing makes that refresh register tracking anew through this
    // function.
    const auto reread = [this, alive] {
        if (alive.expired()) return;
        noteFollowed_ = false;
        refresh();
    };
    // Reads the note inside the tracking, so a later change to what that read used calls the
    // second function.
    observation::withObservationTracking([&] { note = model_->playNote(); },
                                         [alive, window = QPointer<QWidget>(window_.get()), reread] {
                                             if (alive.expired() || !window) return;
                                             // Told before the change is stored: read it once it is.
                                             QMetaObject::invokeMethod(window, reread, Qt::QueuedConnection);
                                         });
    return note;
}

} // namespace talvane
