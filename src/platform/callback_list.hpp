#pragma once
// Signal<Args...>: an ordered list of callbacks, each a receiver plus one of
// its member functions. `remove` takes out one entry that matches the same
// receiver and member function. `run` calls the entries in order of addition.
// Adding or removing while the list runs is safe: an entry added during a run
// is first called by the next run, an entry removed during a run is not
// called again, not even later in the same run.
//
// CallbackList is the parameterless form used for the app's public lists.

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <type_traits>
#include <typeinfo>

namespace platform {

template <class... Args>
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    template <class R, class C, class M>
    void add(R* receiver, M C::*method) {
        static_assert(std::is_member_function_pointer_v<M C::*>);
        static_assert(sizeof(M C::*) <= kKeySize, "member pointer too large");
        Entry entry;
        entry.receiver = static_cast<C*>(receiver);
        entry.type = &typeid(M C::*);
        std::memcpy(entry.key.data(), &method, sizeof(method));
        entry.invoke = &trampoline<C, M>;
        entries_.push_back(entry);
    }

    // Removes the last entry that matches, as multicast delegates do.
    template <class R, class C, class M>
    bool remove(R* receiver, M C::*method) {
        std::array<unsigned char, kKeySize> key{};
        std::memcpy(key.data(), &method, sizeof(method));
        void* self = static_cast<C*>(receiver);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->live && it->receiver == self && *it->type == typeid(M C::*) && it->key == key) {
                it->live = false;
                compact();
                return true;
            }
        }
        return false;
    }

    template <class R, class C, class M>
    bool contains(R* receiver, M C::*method) const {
        std::array<unsigned char, kKeySize> key{};
        std::memcpy(key.data(), &method, sizeof(method));
        const void* self = static_cast<C*>(receiver);
        for (const auto& e : entries_) {
            if (e.live && e.receiver == self && *e.type == typeid(M C::*) && e.key == key) return true;
        }
        return false;
    }

    void clear() {
        for (auto& e : entries_) e.live = false;
        compact();
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& e : entries_) n += e.live ? 1 : 0;
        return n;
    }
    bool empty() const { return size() == 0; }

    void run(Args... args) {
        ++depth_;
        struct Leave {
            Signal* self;
            ~Leave() {
                --self->depth_;
                self->compact();
            }
        } leave{this};
        const std::size_t n = entries_.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Entries are never moved while a run is in progress (a deque keeps
            // references stable on push_back, and compaction waits), so the
            // entry stays valid even if the callback adds to this list.
            const Entry& e = entries_[i];
            if (e.live) e.invoke(e, args...);
        }
    }
    void operator()(Args... args) { run(args...); }

private:
    static constexpr std::size_t kKeySize = 2 * sizeof(void*) + sizeof(std::ptrdiff_t);
    struct Entry {
        void* receiver = nullptr;
        const std::type_info* type = nullptr;
        std::array<unsigned char, kKeySize> key{};
        void (*invoke)(const Entry&, Args...) = nullptr;
        bool live = true;
    };

    template <class C, class M>
    static void trampoline(const Entry& e, Args... args) {
        M C::*method;
        std::memcpy(&method, e.key.data(), sizeof(method));
        (static_cast<C*>(e.receiver)->*method)(args...);
    }

    void compact() {
        if (depth_ != 0) return;
        std::erase_if(entries_, [](const Entry& e) { return !e.live; });
    }

    std::deque<Entry> entries_;
    int depth_ = 0;
};

using CallbackList = Signal<>;

}  // namespace platform
