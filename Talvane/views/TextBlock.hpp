#pragma once

#include "platform/appearance/Appearance.hpp"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace talvane {

// A sentence in the interface's font and one of its colours. Wrapping text
// grows downwards over as many lines as it needs and is never cut; a one-line
// text is cut short with an ellipsis when it has no room.
class TextBlock : public QWidget {
public:
    using Colour = std::function<QColor(Appearance)>;

    TextBlock(QString text, const QFont& font, Colour colour, bool wrap, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    // Numbers that change in place keep still when every digit takes the same
    // width; such a text wraps at its spaces by those widths.
    void setMonospacedDigits(bool on);
    // The lines the text takes at `width` with monospaced digits: broken at
    // spaces, a word wider than the width alone on its line.
    static QStringList monospacedLines(const QString& text, const QFont& font, double width);
    // `text` with the space before each signed number ("noise −18") made a
    // no-break space, so that a wrap never leaves the number alone on a line.
    static QString keepingNumbers(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    Colour colour_;
    bool wrap_;
    bool monospaced_ = false;
};

} // namespace talvane
