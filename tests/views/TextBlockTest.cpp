/*
 * Checks TextBlock's wrapping and its keepingNumbers text rewrite. The first test puts a wrapping
 * block and a non-wrapping block in a 220-pixel-wide card, once with the wrapping block sharing a
 * row with another widget and once straight in the column. It then checks the heights the layout
 * gave them. The second test checks keepingNumbers on plain strings. It then wraps text with
 * QTextLayout at a width just past the leading words, to show the signed number no longer ends up
 * alone on the last line.
 */
#include "Talvane/views/TextBlock.hpp"

#include "Talvane/views/Theme.hpp"
#include "tests/support/QtApp.hpp"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace talvane;

TEST(TextBlock, AWrappingSentenceTakesAllItsLinesInRowsAndColumnsAndASingleLineStaysOne) {
    test::qtApp();
    const QString sentence = "A sentence long enough to need several lines in a narrow card, never cut short.";
    // One line of body text; heights are compared with multiples of it, so a height above two
    // lines means the text really wrapped.
    const double line = QFontMetricsF(Theme::bodyFont()).height();
    for (const bool inRow : {false, true}) {
        SCOPED_TRACE(inRow ? "in a row" : "in a column");
        QWidget card;
        auto* wrapping = new TextBlock(sentence, Theme::bodyFont(), Theme::labelColor, true);
        auto* single = new TextBlock(sentence, Theme::bodyFont(), Theme::labelColor, false);
        auto* column = new QVBoxLayout;
        column->addWidget(single);
        if (inRow) {
            auto* row = new QHBoxLayout;
            row->addWidget(wrapping, 1);
            // A second widget in the row shares its width, so the wrapping block gets less than
            // the card's width and must take its height for the width it actually got.
            row->addWidget(new QWidget);
            column->addLayout(row);
        } else {
            column->addWidget(wrapping);
        }
        column->addStretch(1);
        card.setLayout(column);
        card.resize(220, 600);
        card.show();
        QCoreApplication::processEvents();
        // The layout must give at least the height heightForWidth asks for at the block's real
        // width; a smaller height would cut off the last lines.
        EXPECT_GE(wrapping->height(), wrapping->heightForWidth(wrapping->width()));
        EXPECT_GT(wrapping->height(), 2 * line);
        EXPECT_LT(single->height(), 2 * line);
    }
}

TEST(TextBlock, ASignedNumberStaysOnTheLineOfTheWordBeforeIt) {
    test::qtApp();
    const QString minus(QChar(0x2212)), nbsp(QChar(0x00A0));
    EXPECT_EQ(TextBlock::keepingNumbers("Lost: Background noise " + minus + "18"),
              "Lost: Background noise" + nbsp + minus + "18");
    // Only a sign joined to its digits counts: the lone minus before a space keeps its ordinary
    // space, and the unsigned 18 is left alone.
    EXPECT_EQ(TextBlock::keepingNumbers("level +3 and " + minus + " alone, 18 dB"),
              "level" + nbsp + "+3 and " + minus + " alone, 18 dB");
    // Wrapped where the number alone would fall onto the next line, the word
    // before it goes too.
    const QFont font = Theme::captionFont();
    const QString line = "Lost: Background noise " + minus + "18";
    // The words and their trailing space fit with 2 pixels to spare, but the number does not, so
    // plain word wrap moves only the number to a second line.
    const double width = QFontMetricsF(font).horizontalAdvance("Lost: Background noise ") + 2;
    const auto lastLine = [&](const QString& text) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QString last;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            // Each pass overwrites last, so after the loop it holds only the text of the final
            // line.
            last = text.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        return last;
    };
    EXPECT_EQ(lastLine(line), minus + "18"); // the orphan this prevents
    EXPECT_EQ(lastLine(TextBlock::keepingNumbers(line)), "noise" + nbsp + minus + "18");
}
