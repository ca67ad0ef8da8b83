#pragma once

#include "core/checks/ReadyCheck.hpp"

#include <QWidget>

namespace talvane {

class SymbolView;
class TextBlock;

// What a running check asks of the user now: talk, or keep quiet. Read by
// assistive technology as one sentence.
class CheckPrompt : public QWidget {
public:
    static const char* title(ReadyCheck::Need need);
    static const char* symbol(ReadyCheck::Need need);

    explicit CheckPrompt(QWidget* parent = nullptr);
    void set(ReadyCheck::Need need);

private:
    QWidget* symbolSlot_;
    SymbolView* symbol_ = nullptr;
    TextBlock* title_;
    std::optional<ReadyCheck::Need> need_;
};

} // namespace talvane
