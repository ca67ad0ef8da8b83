/*
 * Keeps the newest `capacity` elements in one vector that grows to capacity and then wraps. While
 * filling, elements sit in append order and head stays 0; once full, head marks the oldest slot,
 * and each append overwrites that slot and moves head on. Index i counts from the oldest element,
 * so operator[] adds head and wraps once; iterators, front, back and elements() all read through
 * it.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

namespace talvane {

// A fixed-capacity ring read oldest first. Appending to a full ring overwrites
// the oldest element in place (no reallocation) and hands it back.
template <class Element>
class Ring {
public:
    // Holds a ring pointer and a logical index, so it reads oldest first through the ring's
    // operator[] rather than walking storage.
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = const Element*;
        using reference = const Element&;

        Iterator() = default;
        Iterator(const Ring* ring, int index) : ring_(ring), index_(index) {}

        reference operator*() const { return (*ring_)[index_]; }
        pointer operator->() const { return &(*ring_)[index_]; }
        reference operator[](difference_type n) const { return (*ring_)[index_ + static_cast<int>(n)]; }

        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator t = *this;
            ++index_;
            return t;
        }
        Iterator& operator--() {
            --index_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator t = *this;
            --index_;
            return t;
        }
        Iterator& operator+=(difference_type n) {
            index_ += static_cast<int>(n);
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            index_ -= static_cast<int>(n);
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        // Distance and ordering use the index only, so both iterators must come from the same
        // ring.
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.index_ - b.index_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

    private:
        const Ring* ring_ = nullptr;
        int index_ = 0;
    };

    explicit Ring(int capacity) : capacity_(capacity) {
        if (capacity < 1) {
            // A ring that can hold nothing is a caller's mistake, not a runtime condition.
            std::fputs("Ring: capacity must be at least 1\n", stderr);
            std::abort();
        }
        // With the full capacity reserved, push_back while filling never reallocates.
        storage_.reserve(static_cast<std::size_t>(capacity));
    }

    // Adds x; gives back the element it overwrote, or nothing while still filling.
    std::optional<Element> append(Element x) {
        // Still filling: the vector grows and head stays 0, so storage order is already oldest
        // first.
        if (static_cast<int>(storage_.size()) != capacity_) {
            storage_.push_back(std::move(x));
            return std::nullopt;
        }
        // Full: head is the oldest slot, so its element is moved out before the slot is
        // overwritten.
        std::optional<Element> old(std::move(storage_[static_cast<std::size_t>(head_)]));
        storage_[static_cast<std::size_t>(head_)] = std::move(x);
        head_ += 1;
        // E.g. capacity 3 after appending a, b, c, d holds d, b, c with head 1, so [0] is b and
        // [2] is d.
        if (head_ == static_cast<int>(storage_.size())) head_ = 0;
        return old;
    }

    // Appends each element in order; overwritten elements are discarded.
    template <std::ranges::input_range R>
    requires(!std::convertible_to<const R&, Element> &&
             std::convertible_to<std::ranges::range_reference_t<const R>, Element>) void append(const R& elements) {
        // The constraint keeps a value that converts to Element from being taken as a range; each
        // x is converted so the single-element append is chosen.
        for (auto&& x : elements) append(Element(x));
    }

    void removeAll() {
        storage_.clear(); // keeps the reserved room
        // With head back at 0 the ring is in its filling state again, where storage order is
        // append order.
        head_ = 0;
    }

    std::vector<Element> elements() const { return std::vector<Element>(begin(), end()); }

    // i must lie in 0 ... size() - 1; since head and i are each below capacity, one subtraction
    // wraps k.
    const Element& operator[](int i) const {
        int k = head_ + i;
        if (k >= capacity_) k -= capacity_;
        return storage_[static_cast<std::size_t>(k)];
    }

    int capacity() const { return capacity_; }
    int head() const { return head_; }
    int startIndex() const { return 0; }
    int endIndex() const { return static_cast<int>(storage_.size()); }
    int size() const { return endIndex(); }
    bool empty() const { return storage_.empty(); }
    bool isFull() const { return size() == capacity_; }
    const Element& front() const { return (*this)[0]; }
    const Element& back() const { return (*this)[size() - 1]; }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

    // Equal heads allow a direct vector comparison; otherwise the elements are compared oldest
    // first, so rings holding the same sequence at different heads are equal.
    friend bool operator==(const Ring& a, const Ring& b) requires std::equality_comparable<Element> {
        if (a.capacity_ != b.capacity_) return false;
        if (a.head_ == b.head_) return a.storage_ == b.storage_;
        if (a.size() != b.size()) return false;
        for (int i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    int capacity_;
    std::vector<Element> storage_;
    int head_ = 0;
};

} // namespace talvane
