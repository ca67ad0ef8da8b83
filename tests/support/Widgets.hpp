#pragma once

#include <QWidget>

#include <vector>

namespace talvane::test {

// Every widget of type T under `root`, in creation order. The views carry no
// meta-object of their own, so findChildren cannot tell them apart by type.
template <class T>
std::vector<T*> all(const QWidget& root) {
    std::vector<T*> found;
    for (QWidget* child : root.findChildren<QWidget*>())
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    return found;
}

} // namespace talvane::test
