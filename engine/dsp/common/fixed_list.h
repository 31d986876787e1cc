#pragma once
// A list with a capacity fixed at compile time, for the engine's per-block note
// and event lists. Its storage lives inside the owner, so filling it on the audio
// thread can never allocate; a push into a full list is refused and reported.
#include <array>
#include <cstddef>

namespace lumo::dsp {

template <class T, std::size_t N>
class FixedList {
public:
    static constexpr std::size_t kCapacity = N;

    // Appends a copy; false (and nothing stored) when the list is full.
    bool push(const T& value) {
        if (size_ >= N) return false;
        items_[size_++] = value;
        return true;
    }
    void clear() { size_ = 0; }
    void pop_back() {
        if (size_ > 0) --size_;
    }
    // Removes entry i; the entries behind it move up by one.
    void erase(std::size_t i) {
        if (i >= size_) return;
        for (std::size_t j = i + 1; j < size_; ++j) items_[j - 1] = items_[j];
        --size_;
    }
    // Removes every entry for which pred is true, keeping the order of the rest.
    template <class Pred>
    std::size_t removeIf(Pred pred) {
        std::size_t w = 0;
        for (std::size_t r = 0; r < size_; ++r)
            if (!pred(items_[r])) items_[w++] = items_[r];
        const std::size_t removed = size_ - w;
        size_ = w;
        return removed;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ >= N; }
    static constexpr std::size_t capacity() { return N; }

    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& back() { return items_[size_ - 1]; }
    const T& back() const { return items_[size_ - 1]; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + size_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + size_; }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }

private:
    std::array<T, N> items_{};
    std::size_t size_ = 0;
};

} // namespace lumo::dsp
