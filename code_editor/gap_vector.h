// A sequence with a movable gap: inserting or erasing elements moves only the
// elements between the gap and the place of the change. Edits made in text
// order (or in reverse, as undo replays them) carry the gap along, so a run of
// k edits over n elements costs O(n + k) instead of O(n * k).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumo::ui {

template <typename T>
class GapVector {
public:
    GapVector() = default;
    explicit GapVector(std::size_t n) : items_(n) {}
    GapVector(std::vector<T> items) : items_(std::move(items)) {}  // NOLINT: plain conversion

    std::size_t size() const { return items_.size() - (gapEnd_ - gapBegin_); }
    bool empty() const { return size() == 0; }

    T& operator[](std::size_t i) { return items_[slot(i)]; }
    const T& operator[](std::size_t i) const { return items_[slot(i)]; }
    T& at(std::size_t i) { return items_[checked(i)]; }
    const T& at(std::size_t i) const { return items_[checked(i)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }
    const T& back() const { return (*this)[size() - 1]; }

    // Moves [first, last) in before position pos.
    template <typename It>
    void insert(std::size_t pos, It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        if (n == 0) return;
        moveGap(pos);
        if (gapEnd_ - gapBegin_ < n) grow(n);
        for (; first != last; ++first) items_[gapBegin_++] = std::move(*first);
    }

    void push_back(T item) {
        moveGap(size());
        if (gapEnd_ == gapBegin_) grow(1);
        items_[gapBegin_++] = std::move(item);
    }

    // Removes [first, last).
    void erase(std::size_t first, std::size_t last) {
        if (last <= first) return;
        moveGap(first);
        // Removed elements give back what they hold.
        for (std::size_t i = gapEnd_; i < gapEnd_ + (last - first); ++i) items_[i] = T{};
        gapEnd_ += last - first;
    }

    void assign(std::vector<T> items) {
        items_ = std::move(items);
        gapBegin_ = gapEnd_ = 0;
    }

    template <typename Self, typename Ref>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::remove_reference_t<Ref>*;
        using reference = Ref;
        Iterator() = default;
        Iterator(Self* v, std::size_t i) : v_(v), i_(i) {}
        Ref operator*() const { return (*v_)[i_]; }
        pointer operator->() const { return &(*v_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++i_;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

    private:
        Self* v_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = Iterator<GapVector, T&>;
    using const_iterator = Iterator<const GapVector, const T&>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::size_t slot(std::size_t i) const { return i < gapBegin_ ? i : i + (gapEnd_ - gapBegin_); }
    std::size_t checked(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("GapVector::at");
        return slot(i);
    }

    void moveGap(std::size_t pos) {
        if (gapBegin_ == gapEnd_) {
            // No gap: nothing to move (moving an element onto itself would
            // empty it).
            gapBegin_ = gapEnd_ = pos;
        } else if (pos < gapBegin_) {
            const std::size_t n = gapBegin_ - pos;
            std::move_backward(items_.begin() + static_cast<std::ptrdiff_t>(pos),
                               items_.begin() + static_cast<std::ptrdiff_t>(gapBegin_),
                               items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
            gapBegin_ -= n;
            gapEnd_ -= n;
        } else if (pos > gapBegin_) {
            const std::size_t n = pos - gapBegin_;
            std::move(items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                      items_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + n),
                      items_.begin() + static_cast<std::ptrdiff_t>(gapBegin_));
            gapBegin_ += n;
            gapEnd_ += n;
        }
    }

    // Widens the gap to hold at least n elements, with room to spare so that
    // a run of insertions grows it only a few times.
    void grow(std::size_t n) {
        const std::size_t count = size();
        const std::size_t gap = std::max(n, count / 2 + 16);
        std::vector<T> next;
        next.reserve(count + gap);
        for (std::size_t i = 0; i < gapBegin_; ++i) next.push_back(std::move(items_[i]));
        next.resize(gapBegin_ + gap);
        for (std::size_t i = gapEnd_; i < items_.size(); ++i) next.push_back(std::move(items_[i]));
        gapEnd_ = gapBegin_ + gap;
        items_ = std::move(next);
    }

    std::vector<T> items_;
    std::size_t gapBegin_ = 0;
    std::size_t gapEnd_ = 0;
};

} // namespace lumo::ui
