/*
 * Holds an optional value in a separate heap allocation, so an unset member costs one pointer. A
 * null pointer is the only mark of absence, and every operation works from it. Copies are deep,
 * while moves hand over the allocation and leave the source empty. Conversions to and from
 * std::optional copy or move the value itself, and the JSON writer at the end passes a present
 * value on to the overload for its own type.
 */
#pragma once

// An optional member kept behind one pointer: for record members that are rarely set, so records
// held by the thousand (page-tree nodes, event steps) stay small to move, free and walk. It reads
// like std::optional and converts to one.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/json.hpp"

namespace core {

template <class T>
class Boxed {
    // Keeps the generic constructor, assignment and comparison from capturing Boxed, nullopt or
    // optional arguments, which have overloads of their own. Without it, a T constructible from
    // nearly anything could swallow an empty optional as a value.
    template <class U>
    static constexpr bool kFromValue = !std::same_as<std::remove_cvref_t<U>, Boxed> &&
                                       !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
                                       !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
                                       std::constructible_from<T, U&&>;

public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    // The default U = T lets a braced initializer build the value.
    template <class U = T>
        requires kFromValue<U>
    Boxed(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}
    Boxed(const std::optional<T>& value) {
        if (value) p_ = std::make_unique<T>(*value);
    }
    Boxed(std::optional<T>&& value) {
        if (value) p_ = std::make_unique<T>(std::move(*value));
    }
    Boxed(const Boxed& other) {
        if (other.p_) p_ = std::make_unique<T>(*other.p_);
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        // The copy is finished before the old value is released, so a copy that throws leaves this
        // object unchanged.
        if (this != &other) *this = Boxed(other);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) noexcept {
        p_.reset();
        return *this;
    }
    // Assigns into the existing allocation when there is one, so pointers to the value stay valid.
    // The other assignments replace or free the allocation.
    template <class U = T>
        requires kFromValue<U> && std::assignable_from<T&, U&&>
    Boxed& operator=(U&& value) {
        if (p_) {
            *p_ = std::forward<U>(value);
        } else {
            p_ = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }
    Boxed& operator=(std::optional<T> value) { return *this = Boxed(std::move(value)); }

    bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // No check here or in the arrow operators: the caller must know that a value is present.
    // value() is the checked form and throws what std::optional throws.
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& value() { return p_ ? *p_ : throw std::bad_optional_access(); }
    const T& value() const { return p_ ? *p_ : throw std::bad_optional_access(); }
    // Returns by value, so a present value is copied and stays in place.
    template <class U>
    T value_or(U&& fallback) const {
        return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        // The new value is built before the old one is freed, so a throwing constructor keeps the
        // old value, and arguments may refer to it.
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() noexcept { p_.reset(); }

    operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

    // Compares contents, not addresses; two empty boxes are equal.
    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    template <class U>
        requires kFromValue<const U&> && requires(const T& t, const U& u) {
            { t == u } -> std::convertible_to<bool>;
        }
    friend bool operator==(const Boxed& a, const U& b) {
        // An empty box is unequal to any plain value.
        return a && *a == b;
    }

private:
    std::unique_ptr<T> p_;
};

// Written as the optional it stands for: absent is null.
template <class T>
void write_json_member_value(std::string& out, const Boxed<T>& v) {
    if (v) {
        write_json_member_value(out, *v);
    } else {
        out += "null";
    }
}

}  // namespace core
