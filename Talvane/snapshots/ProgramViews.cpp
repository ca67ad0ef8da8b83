#include "Talvane/snapshots/Snapshots.hpp"

namespace talvane::Snapshots {

Views programViews() {
    Views views;
    return views;
}

} // namespace talvane::Snapshots
