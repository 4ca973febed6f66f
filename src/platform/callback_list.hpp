#pragma once
// Signal<Args...>: an ordered list of callbacks, each a receiver plus one of
// its member functions. `remove` takes out one entry that matches the same
// receiver and member function. `run` calls the entries in order of addition.
// Adding or removing while the list runs is safe: an entry added during a run
// is first called by the next run, an entry removed during a run is not
// called again, not even later in the same run.
//
// CallbackList is the parameterless form used for the app's public lists.
//
// Code outside the app subscribes with `connect`, which returns a Connection:
// while it lives the callback may run; once it is destroyed (or
// disconnected), never again. A connection outliving its signal does nothing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace platform {

class [[nodiscard]] Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept
        : list_(std::exchange(other.list_, nullptr)),
          cut_(std::exchange(other.cut_, nullptr)),
          alive_(std::move(other.alive_)),
          id_(std::exchange(other.id_, 0)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            list_ = std::exchange(other.list_, nullptr);
            cut_ = std::exchange(other.cut_, nullptr);
            alive_ = std::move(other.alive_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~Connection() { disconnect(); }

    void disconnect() {
        if (id_ != 0 && !alive_.expired()) cut_(list_, id_);
        list_ = nullptr;
        cut_ = nullptr;
        alive_.reset();
        id_ = 0;
    }
    bool connected() const { return id_ != 0 && !alive_.expired(); }

    // Subscriptions made by `connect` that are still in a list, in the
    // process: what tests count to see that none outlives its owner.
    static std::size_t live() { return live_.load(std::memory_order_relaxed); }

private:
    template <class...>
    friend class Signal;
    Connection(void* list, void (*cut)(void*, std::uint64_t), std::weak_ptr<void> alive, std::uint64_t id)
        : list_(list), cut_(cut), alive_(std::move(alive)), id_(id) {}

    void* list_ = nullptr;
    void (*cut_)(void*, std::uint64_t) = nullptr;
    std::weak_ptr<void> alive_;  // expires with the list
    std::uint64_t id_ = 0;
    static inline std::atomic<std::size_t> live_{0};
};

template <class... Args>
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() {
        for (const auto& e : entries_)
            if (e.live && e.id != 0) Connection::live_.fetch_sub(1, std::memory_order_relaxed);
    }

    // Calls `callback` on every run until the returned connection goes.
    template <class F>
    Connection connect(F&& callback) {
        if (!alive_) alive_ = std::make_shared<char>();
        Entry entry;
        entry.id = next_id_++;
        entry.call = std::function<void(Args...)>(std::forward<F>(callback));
        entry.invoke = &call_function;
        entries_.push_back(std::move(entry));
        Connection::live_.fetch_add(1, std::memory_order_relaxed);
        return Connection{this, &cut, alive_, entries_.back().id};
    }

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
            if (it->live && it->id == 0 && it->receiver == self && *it->type == typeid(M C::*) && it->key == key) {
                drop(*it);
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
            if (e.live && e.id == 0 && e.receiver == self && *e.type == typeid(M C::*) && e.key == key) return true;
        }
        return false;
    }

    // Connections cut this way stay harmless: they find nothing to cut.
    void clear() {
        for (auto& e : entries_) drop(e);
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
        std::uint64_t id = 0;  // made by connect; 0 for add
        std::function<void(Args...)> call;
        bool live = true;
    };

    static void call_function(const Entry& e, Args... args) { e.call(args...); }

    static void cut(void* list, std::uint64_t id) {
        auto* self = static_cast<Signal*>(list);
        for (auto& e : self->entries_) {
            if (e.id == id) {
                self->drop(e);
                break;
            }
        }
        self->compact();
    }

    void drop(Entry& e) {
        if (e.live && e.id != 0) Connection::live_.fetch_sub(1, std::memory_order_relaxed);
        e.live = false;
    }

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
    std::uint64_t next_id_ = 1;
    std::shared_ptr<char> alive_;  // made by the first connect
};

using CallbackList = Signal<>;

}  // namespace platform
